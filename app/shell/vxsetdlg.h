// The preferences dialog: five pages behind a column of page buttons.
//
//   0 save page        where captured images and videos go and their names
//   1 language page    the language of the next start
//   2 list page        which columns the measurement list shows
//   3 shape page       the default pen of each shape type
//   4 calibration page the stored calibrations
//
// The dialog edits nothing by itself: the main window loads every page from
// its own state before each showing and takes the values back only after
// OK.  The page last shown is shown again at the next showing.  OK and
// Cancel act when released.  Created once by the main window.  GUI thread.
#ifndef NELVA_SHELL_VXSETDLG_H
#define NELVA_SHELL_VXSETDLG_H

#include <QDialog>

class QButtonGroup;
class QPushButton;
class QTabWidget;
class VxCalibManagerPanel;
class VxLangPanel;
class VxOptionPanel;
class VxSavePanel;
class VxShapeSetPanel;

class VxSetDlg : public QDialog {
  Q_OBJECT

 public:
  explicit VxSetDlg(QWidget* parent);

  VxSavePanel* savePanel() const { return savePanel_; }
  VxLangPanel* langPanel() const { return langPanel_; }
  VxOptionPanel* optionPanel() const { return optionPanel_; }
  VxShapeSetPanel* shapeSetPanel() const { return shapeSetPanel_; }
  VxCalibManagerPanel* calibPanel() const { return calibPanel_; }

  QButtonGroup* pageButtons() const { return pageButtons_; }
  QTabWidget* pages() const { return pages_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 public slots:
  // Shows page `id`.
  void onButtonClicked(int id);

 private:
  QButtonGroup* pageButtons_;
  QTabWidget* pages_;
  VxSavePanel* savePanel_;
  VxLangPanel* langPanel_;
  VxOptionPanel* optionPanel_;
  VxShapeSetPanel* shapeSetPanel_;
  VxCalibManagerPanel* calibPanel_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
};

#endif  // NELVA_SHELL_VXSETDLG_H
