// What the video-device tests share: a device factory that lists the
// emulated nodes of a v4l2sim bus (the factory the application installs
// lists none), installed as the process's factory while it lives.
#ifndef NELVA_TESTS_APP_V4L2_TEST_SUPPORT_H
#define NELVA_TESTS_APP_V4L2_TEST_SUPPORT_H

#include <QString>
#include <QVector>

#include "camera/vxscmoslinux.h"
#include "v4l2sim.h"

namespace nelva::test {

class EmulatedNodeFactory : public VXSCMOSCAMERALINUX {
 public:
  explicit EmulatedNodeFactory(const v4l2sim::Bus& bus) : bus_(bus) {
    previous_ = VxSCameraF::m_pSCam;
    VxSCameraF::m_pSCam = this;
  }
  ~EmulatedNodeFactory() override { VxSCameraF::m_pSCam = previous_; }

  // Each node, named "Emulated <path>".
  QVector<tagVXSCMOSDev> enumSCMOSDevice() override {
    QVector<tagVXSCMOSDev> devices;
    for (const std::string& path : bus_.nodePaths()) {
      const QString id = QString::fromStdString(path);
      addDevice(id);
      devices.append({id, QStringLiteral("Emulated %1").arg(id)});
    }
    return devices;
  }

 private:
  const v4l2sim::Bus& bus_;
  VXSCMOSCAMERA* previous_ = nullptr;
};

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_V4L2_TEST_SUPPORT_H
