// The capture panel of one customer's microscopes, shown in place of the
// plain capture panel when the organisation registered at start-up is
// "Morla": besides the buttons and resolution lists it drives a motorised
// focus, a light source, timed capture and a date, time and temperature
// watermark.
//
// `VxOemCapturePanel` supplies the title bar; for now
// `VxOemCapturePanel_MORLA` has an empty group box and keeps the neutral
// defaults of the capture-panel interface.  GUI thread.
#ifndef NELVA_PANELS_VXOEMCAPTUREPANEL_MORLA_H
#define NELVA_PANELS_VXOEMCAPTUREPANEL_MORLA_H

#include "panels/vxcapturepanel.h"

class VxOemCapturePanel : public VxCapturePanel {
  Q_OBJECT

 public:
  void initNavBar() override;

 protected:
  explicit VxOemCapturePanel(QWidget* dock);
};

class VxOemCapturePanel_MORLA : public VxOemCapturePanel {
  Q_OBJECT

 public:
  explicit VxOemCapturePanel_MORLA(QWidget* dock);

  void initGroupBox() override;
};

#endif  // NELVA_PANELS_VXOEMCAPTUREPANEL_MORLA_H
