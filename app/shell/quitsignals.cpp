// The quit signals through a pipe to the event loop.
#include "shell/quitsignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDebug>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 while none is installed.
volatile sig_atomic_t g_writeEnd = -1;

void setAction(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int number : kQuitSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (int number : kQuitSignals) sigaction(number, &action, nullptr);
}

// Async-signal-safe only: write and sigaction.
void onQuitSignal(int number) {
  const int savedErrno = errno;
  setAction(SIG_DFL);
  const unsigned char byte = static_cast<unsigned char>(number);
  if (g_writeEnd >= 0) {
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning().noquote() << QStringLiteral("the quit signals keep their default action: %1")
                                .arg(QString::fromLocal8Bit(strerror(errno)));
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
  g_writeEnd = pipe_[1];
  setAction(&onQuitSignal);
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  setAction(SIG_DFL);
  g_writeEnd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void QuitSignals::onReadable() {
  unsigned char bytes[16];
  while (read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
  // The handlers are gone after the first signal: one quit.
  notifier_->setEnabled(false);
  if (quit_) quit_();
}
