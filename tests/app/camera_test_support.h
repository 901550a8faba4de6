// What the camera tests share: the application's settings file, a camera
// that records how its events and recordings were handled, and a log of
// the events a camera sends.
#ifndef NELVA_TESTS_APP_CAMERA_TEST_SUPPORT_H
#define NELVA_TESTS_APP_CAMERA_TEST_SUPPORT_H

#include <QList>
#include <QObject>
#include <QPair>
#include <QSettings>
#include <QThread>

#include "camera/vxucamera.h"

namespace nelva::test {

// The settings file the application writes (in the test's folder).
inline QSettings applicationSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"),
                   QStringLiteral("NELVA"));
}

// A USB camera that records on which thread each library event was handled
// and how often it was asked to stop recording.
class ObservedCamera : public VxUCamera {
 public:
  using VxUCamera::VxUCamera;
  QList<QThread*> eventThreads;
  QList<uint> events;
  int stopRecCalls = 0;
  void onEventCome(uint event, uint value) override {
    eventThreads << QThread::currentThread();
    events << event;
    VxUCamera::onEventCome(event, value);
  }
  void stopRec() override {
    ++stopRecCalls;
    recording = false;
  }
};

// (code, value) of every event a camera sends, in order.
using Events = QList<QPair<int, int>>;
struct EventLog {
  explicit EventLog(VxCamera& camera) {
    QObject::connect(&camera, &VxCamera::sendEvent, &context, [this](eEvent event, int value) {
      events.append({event, value});
    });
  }
  QObject context;
  Events events;
};

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_CAMERA_TEST_SUPPORT_H
