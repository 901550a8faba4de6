// The time-lapse dialog: the interval and the number of captures, each
// with its switch, and where the captures are saved.
//
// For now it holds the save panel and the two values with their switches;
// the form comes with the time-lapse capture.  Created once by the main
// window.  GUI thread.
#ifndef NELVA_SHELL_VXAUTOCAPTUREDLG_H
#define NELVA_SHELL_VXAUTOCAPTUREDLG_H

#include <QDialog>

class QSpinBox;
class VxSavePanel;

class VxAutoCaptureDlg : public QDialog {
  Q_OBJECT

 public:
  explicit VxAutoCaptureDlg(QWidget* parent);

  VxSavePanel* savePanel() const { return savePanel_; }
  // The interval in seconds; disabled: no interval.
  QSpinBox* intervalBox() const { return interval_; }
  // The number of captures; disabled: no limit.
  QSpinBox* countBox() const { return count_; }

 private:
  VxSavePanel* savePanel_;
  QSpinBox* interval_;
  QSpinBox* count_;
};

#endif  // NELVA_SHELL_VXAUTOCAPTUREDLG_H
