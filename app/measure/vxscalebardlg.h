// The dialog that asks for the length of a new scale bar and, on a
// calibrated view, the unit of that length.
//
// The length is typed into an edit (full-width characters count as their
// single-byte forms) and read as a single-precision number; OK accepts
// only a finite length above the smallest normal single-precision value,
// else a message box says the value is not valid and the dialog stays
// open.  Without the unit choice the length is in pixels.  Run it through
// VxModal.  GUI thread only.
#ifndef NELVA_MEASURE_VXSCALEBARDLG_H
#define NELVA_MEASURE_VXSCALEBARDLG_H

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class VxScaleBarDlg : public QDialog {
  Q_OBJECT

 public:
  // withUnit: offer the units (pixel to inch, by eUnit), starting at unit.
  VxScaleBarDlg(bool withUnit, int unit, QWidget* parent);

  // The typed length; 0 for text that is no finite number.
  float getLength() const;
  // The chosen unit (eUnit); pixels without the unit choice.
  int getUnit() const;

  QLineEdit* lengthEdit() const { return length_; }
  QComboBox* unitBox() const { return unitBox_; }
  QLabel* pixelLabel() const { return pixelLabel_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 public slots:
  void onAccept();

 private:
  bool withUnit_;
  QLineEdit* length_ = nullptr;
  QComboBox* unitBox_ = nullptr;
  QLabel* pixelLabel_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

#endif  // NELVA_MEASURE_VXSCALEBARDLG_H
