// The capture panel of cameras that can be triggered: besides the snap and
// record buttons and the resolution lists, the choice of video or trigger
// mode, the exposure controls of video mode, the gain, and the trigger
// source, exposure time, frame count and the single, loop and sequence
// buttons.
//
// For now the panel has its title bar and an empty group box, and keeps
// the neutral defaults of the capture-panel interface.  GUI thread.
#ifndef NELVA_PANELS_VXTRIGGERPANEL_H
#define NELVA_PANELS_VXTRIGGERPANEL_H

#include "panels/vxcapturepanel.h"

class VxTriggerPanel : public VxCapturePanel {
  Q_OBJECT

 public:
  explicit VxTriggerPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // Whether the source at `index` is the software trigger.
  bool isSoftware(int index) const;
  // Enables the time boxes of the units a maximum trigger time reaches.
  void enableTriggerTimeSpinbox(long long maximum);
};

#endif  // NELVA_PANELS_VXTRIGGERPANEL_H
