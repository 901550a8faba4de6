// The calibration dialog: turns the calibration line drawn on a view into
// a resolution in pixels per metre for a named magnification.
//
// The main window puts the view's manager into calibration and shows this
// dialog modeless over the view; the manager reports the line's length in
// pixels through `onLengthChanged` each time it paints the line.  The user
// types the line's actual length, chooses its unit and names the
// magnification; the resolution is the two-decimal pixel length over the
// actual length, scaled to metres.  Every real change of the line empties
// the result, so a resolution never belongs to an older line.
//
// OK and Apply are enabled only while the shown resolution is finite and
// above 0 (OK also needs a length and a name; before anything is typed OK
// is enabled and ends the calibration without storing one).  OK refuses a
// name that an existing calibration already has (exact, case-sensitive).
// However the dialog ends -- OK, Cancel, its close button -- it emits
// exactly one `calibrationComplete` (an empty magnification unless
// accepted) and deletes itself.  Apply exists only for a view with a
// resolution of its own (a still image or a processing result); there OK
// applies the resolution as Apply does (`calibrationApply`) before it ends.
// GUI thread.
#ifndef NELVA_MEASURE_VXCALIBRATIONDLG_H
#define NELVA_MEASURE_VXCALIBRATIONDLG_H

#include <QDialog>
#include <QList>
#include <QStringList>

#include "measure/vxshapetypes.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

// Shows that a calibration of this name exists (modal, OK only).
void showCalibrationExists(QWidget* parent, const QString& name);
// A number typed into a calibration dialog: full-width forms read as
// ASCII; `ok` false when the text is no number.
double parseTypedNumber(const QString& text, bool* ok = nullptr);
// The editable magnification list of the calibration dialogs: the
// presets, none chosen.
QComboBox* makeMagnificationBox(QWidget* parent);
// The calibration dialogs' button row, right-aligned: Cancel (never the
// default button), then OK.
QHBoxLayout* makeCancelOkRow(QWidget* parent, QPushButton** cancel, QPushButton** ok);

class VxCalibrationDlg : public QDialog {
  Q_OBJECT

 public:
  // `apply`: the view keeps a resolution of its own (a still image or a
  // processing result), which it may take before the calibration is
  // complete.
  VxCalibrationDlg(const QList<Calibration>& calibrations, bool apply, QWidget* parent);

  // Computes the resolution from the actual length and shows it.
  void updateRes(double actualLength);

  bool canApply() const { return apply_ != nullptr; }
  // The calibration line's last length in pixels.
  double lineLength() const { return pixelLength_; }
  double resolution() const { return resolution_; }

  QComboBox* magnificationBox() const { return magnificationBox_; }
  QComboBox* unitBox() const { return unitBox_; }
  QLineEdit* actualLengthEdit() const { return actualEdit_; }
  QLineEdit* pixelLengthEdit() const { return pixelEdit_; }
  QLineEdit* resolutionEdit() const { return resolutionEdit_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* applyButton() const { return apply_; }  // null without `apply`

 signals:
  void calibrationComplete(Calibration calibration);
  void calibrationApply(double const& resolution);

 public slots:
  void onLengthChanged(double length);

 private slots:
  void onOk(bool check);
  void onFinished(int result);
  void onApply();
  void onActualLengthEditTextChanged(const QString& text);
  void onCurUnitIndexChanged(int index);
  void onMagnificationEditChanged(const QString& text);

 private:
  // Whether the resolution field shows a finite resolution above 0.
  bool hasResolution() const;
  // OK's rule: a length, a name and a resolution.
  bool okAllowed(const QString& magnification) const;
  void updateApply();

  QComboBox* magnificationBox_;
  QComboBox* unitBox_;
  QLineEdit* actualEdit_;
  QLineEdit* pixelEdit_;
  QLineEdit* resolutionEdit_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_ = nullptr;

  QString magnification_;
  QString actualLength_;
  double resolution_ = 0.0;
  double pixelLength_ = 0.0;
  QStringList existingNames_;
};

#endif  // NELVA_MEASURE_VXCALIBRATIONDLG_H
