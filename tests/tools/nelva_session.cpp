// nelva as a user starts it, driven by lines on stdin once its window
// runs: the program's own exe_main, with a routine that reads commands
// from the event loop and acts as a user would.  A test starts it, sends
// commands, waits for each answer on stdout, and then ends it as it likes
// (a signal, a kill).  Commands and their answers:
//   prefix <text>      the Options dialog, its image prefix set to <text>,
//                      accepted                      -> "prefix done"
//   about              the About box, left open      -> "about shown"
//   save <path> <w> <h>  a still tab of w x h noise, saved to <path> as a
//                      quick save does               -> "save started"
//   timelapse <folder> <n> <s>  the first camera of the list opened, and
//                      once it runs a time-lapse of n PNG images every s
//                      seconds into <folder>        -> "timelapse started"
//   record <folder>    the first camera of the list opened, and once it
//                      runs a recording into <folder> -> "record started"
// Once the window runs it prints "ready"; an unknown command prints
// "unknown <line>".  The exit code is exe_main's.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "panels/vxcamlistpanel.h"
#include "camera/vxcamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxmodal.h"
#include "shell/vxsavepanel.h"
#include "shell/vxsetdlg.h"
#include "timelapse_form.h"
#include "views/vxpresentview.h"

namespace {

void say(const QByteArray& line) {
  std::fputs(line.constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Runs `act` with `answer` acting on the dialogs it shows, then the real
// dialogs again.
void answered(const std::function<void(QDialog&)>& answer, const std::function<void()>& act) {
  VxModal::setDialogAnswer(answer);
  act();
  VxModal::setDialogAnswer({});
}

QImage noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    QRandomGenerator::global()->fillRange(line, image.bytesPerLine() / 4);
  }
  return image;
}

// Opens the first camera of the list once the bus has been read, and runs
// `then` once it shows frames (the time-lapse action is on from then).
void whenCameraRuns(const std::function<void()>& then) {
  auto* poll = new QTimer(g_mw);
  QObject::connect(poll, &QTimer::timeout, [poll, then] {
    if (!g_mw->ctrlPanel->camera) {
      for (VxLabel* label : g_mw->ctrlPanel->camListPanel->findChildren<VxLabel*>())
        if (label->position() == 0) QTest::mouseClick(label, Qt::LeftButton);
      return;
    }
    if (!g_mw->autoCapAction->isEnabled()) return;
    poll->deleteLater();
    then();
  });
  poll->start(50);
}

void run(const QList<QByteArray>& words) {
  const QByteArray command = words.value(0);
  if (command == "prefix" && words.size() == 2) {
    answered(
        [text = QString::fromUtf8(words.at(1))](QDialog& dialog) {
          auto& options = static_cast<VxSetDlg&>(dialog);
          if (auto* prefix = options.savePanel()->findChild<QLineEdit*>(QStringLiteral("prefix")))
            prefix->setText(text);
          options.accept();
        },
        [] { g_mw->onSetting(); });
    say("prefix done");
  } else if (command == "about") {
    // Said from inside the box's own event loop.
    QTimer::singleShot(0, [] {
      if (QApplication::activeModalWidget()) say("about shown");
    });
    g_mw->onOpenAbout();
  } else if (command == "save" && words.size() == 4) {
    const int width = words.at(2).toInt();
    const int height = words.at(3).toInt();
    VxImageView* view = g_mw->createImageView(false);
    g_mw->addViewTab(view, QStringLiteral("noise"), width, height, 0.0, true);
    view->present(noise(width, height));
    view->startSave(QString::fromUtf8(words.at(1)), false, true);
    say(view->isSaving() ? "save started" : "save refused");
  } else if (command == "timelapse" && words.size() == 4) {
    const QString folder = QString::fromUtf8(words.at(1));
    const int count = words.at(2).toInt();
    const int seconds = words.at(3).toInt();
    whenCameraRuns([folder, count, seconds] {
      const auto fill = [folder, count, seconds](QDialog& dialog) {
        nelva::test::fillTimeLapse(static_cast<VxAutoCaptureDlg&>(dialog), folder, count, seconds);
        dialog.accept();
      };
      answered(fill, [] { g_mw->onAutoCap(); });
      say("timelapse started");
    });
  } else if (command == "record" && words.size() == 2) {
    const QString folder = QString::fromUtf8(words.at(1));
    whenCameraRuns([folder] {
      g_mw->saveParam.videoPath = folder;
      g_mw->saveParam.videoSubPath = 0;
      g_mw->saveParam.videoPrefix.clear();
      g_mw->saveParam.videoRules = 4;
      g_mw->ctrlPanel->capturePanel->pressRecord();
      auto* poll = new QTimer(g_mw);
      QObject::connect(poll, &QTimer::timeout, [poll] {
        if (!g_mw->ctrlPanel->camera || !g_mw->ctrlPanel->camera->recording) return;
        poll->deleteLater();
        say("record started");
      });
      poll->start(20);
    });
  } else {
    say("unknown " + words.join(' '));
  }
}

// Lines from stdin, each run as it completes.
void readCommands() {
  static QByteArray pending;
  char buffer[4096];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) return;
  pending.append(buffer, int(got));
  int end;
  while ((end = pending.indexOf('\n')) >= 0) {
    const QByteArray line = pending.left(end).trimmed();
    pending.remove(0, end + 1);
    if (!line.isEmpty()) run(line.split(' '));
  }
}

void startSession() {
  QTimer::singleShot(0, [] {
    if (!g_mw) {
      QCoreApplication::exit(99);
      return;
    }
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, g_mw);
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
      // A closed stdin reads as no more commands.
      notifier->setEnabled(false);
      readCommands();
      notifier->setEnabled(true);
    });
    say("ready");
  });
}

}  // namespace

int main(int argc, char** argv) {
  qAddPreRoutine(&startSession);
  return exe_main(argc, argv);
}
