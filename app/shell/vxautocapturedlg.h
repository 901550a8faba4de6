// The time-lapse dialog: how often an image is taken (every frame, or every
// given number of seconds), whether the run stops after a number of images,
// and where and under which names the images are saved.
//
// The dialog starts nothing: the main window loads the naming settings into
// its save panel, runs it and, once it is accepted, reads the interval, the
// count and the naming back.  A box counts only while it is enabled: the
// interval box while "every" is chosen, the count box while its check box
// is checked.  The choices stay for the next showing.  Created once by the
// main window.  GUI thread.
#ifndef NELVA_SHELL_VXAUTOCAPTUREDLG_H
#define NELVA_SHELL_VXAUTOCAPTUREDLG_H

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QSpinBox;
class VxSavePanel;

class VxAutoCaptureDlg : public QDialog {
  Q_OBJECT

 public:
  explicit VxAutoCaptureDlg(QWidget* parent);

  void initPanel();
  // The interval box is enabled exactly while the interval is chosen.
  void capRadioToggled();
  void capNumCkbToggled(bool on);

  VxSavePanel* savePanel() const { return savePanel_; }
  // The interval in seconds (1 to 3600); disabled: every frame.
  QSpinBox* intervalBox() const { return interval_; }
  // The number of images (1 to 9999); disabled: no limit.
  QSpinBox* countBox() const { return count_; }
  QRadioButton* everyFrameButton() const { return everyFrame_; }
  QRadioButton* intervalButton() const { return intervalChoice_; }
  QCheckBox* countCheck() const { return countCheck_; }

 private:
  VxSavePanel* savePanel_ = nullptr;
  QRadioButton* everyFrame_ = nullptr;
  QRadioButton* intervalChoice_ = nullptr;
  QSpinBox* interval_ = nullptr;
  QCheckBox* countCheck_ = nullptr;
  QSpinBox* count_ = nullptr;
};

#endif  // NELVA_SHELL_VXAUTOCAPTUREDLG_H
