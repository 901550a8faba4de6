// The preferences dialog.
//
// Its first page is the save page that also names every generated file
// (images and videos); the language, list, shape and calibration pages come
// with their own parts.  Created once by the main window.  GUI thread.
#ifndef NELVA_SHELL_VXSETDLG_H
#define NELVA_SHELL_VXSETDLG_H

#include <QDialog>

class QTabWidget;
class VxSavePanel;

class VxSetDlg : public QDialog {
  Q_OBJECT

 public:
  explicit VxSetDlg(QWidget* parent);

  // Page 0: the save page with both halves.
  VxSavePanel* savePanel() const { return savePanel_; }

 private:
  QTabWidget* pages_;
  VxSavePanel* savePanel_;
};

#endif  // NELVA_SHELL_VXSETDLG_H
