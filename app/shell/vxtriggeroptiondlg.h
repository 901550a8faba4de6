// The trigger and I/O options dialog: what happens to the frames of a
// multiple trigger, where they are saved, and the camera's I/O line
// settings.
//
// For now it keeps the values the main window hands it and gives them back;
// its controls come with the trigger options.  Created once by the main
// window.  GUI thread.
#ifndef NELVA_SHELL_VXTRIGGEROPTIONDLG_H
#define NELVA_SHELL_VXTRIGGEROPTIONDLG_H

#include <QDialog>

#include "camera/vxcameratypes.h"

class VxSavePanel;

class VxTriggerOptionDlg : public QDialog {
  Q_OBJECT

 public:
  explicit VxTriggerOptionDlg(QWidget* parent);

  void setTriggerShowMode(int mode) { showMode_ = mode; }
  int getTriggerShowMode() const { return showMode_; }
  void setIOParam(const IOParam& param) { ioParam_ = param; }
  IOParam getIOParam() const { return ioParam_; }
  void setIOSupp(bool supported) { ioSupported_ = supported; }
  // Names the files of saved triggered frames (images only).
  VxSavePanel* savePanel() const { return savePanel_; }

 signals:
  void counterReset();

 private:
  int showMode_ = 0;
  IOParam ioParam_ = {};
  bool ioSupported_ = false;
  VxSavePanel* savePanel_;
};

#endif  // NELVA_SHELL_VXTRIGGEROPTIONDLG_H
