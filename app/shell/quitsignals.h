// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C in a terminal, a logout)
// end the program as a quit without questions does, not at once: the
// handler only writes the signal's number into a pipe, and the GUI thread,
// woken by it, calls `quit` once from its event loop.
//
// The first such signal also gives all three their default action back:
// should the quit itself hang, a second one ends the process as before.
// One instance at a time; it restores the default actions when it goes.
// GUI thread.
#ifndef NELVA_SHELL_QUITSIGNALS_H
#define NELVA_SHELL_QUITSIGNALS_H

#include <QObject>
#include <functional>

class QSocketNotifier;

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
  ~QuitSignals() override;

  // Whether the handlers are in place (the pipe could be made).
  bool installed() const { return notifier_ != nullptr; }

 private:
  void onReadable();

  std::function<void()> quit_;
  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

#endif  // NELVA_SHELL_QUITSIGNALS_H
