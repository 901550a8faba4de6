// The trigger and I/O options dialog: what happens to each frame of a
// trigger sequence (shown live, opened in a tab, or saved under a generated
// name), and the settings of the camera's I/O lines: direction, input
// activation and debouncing, trigger delay, output mode, strobe, user value
// and counter.
//
// The main window creates it once, loads it before each showing (show mode,
// naming, whether the camera has I/O lines, the I/O record), runs it and
// reads the results back when it was accepted.  The dialog never talks to
// the camera; its counter-reset button only signals.  Between showings the
// lists keep what the user left in them.  GUI thread.
#ifndef NELVA_SHELL_VXTRIGGEROPTIONDLG_H
#define NELVA_SHELL_VXTRIGGEROPTIONDLG_H

#include <QDialog>

#include "camera/vxcameratypes.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class VxSavePanel;

class VxTriggerOptionDlg : public QDialog {
  Q_OBJECT

 public:
  explicit VxTriggerOptionDlg(QWidget* parent);

  // Checks the mode's radio button; the save panel is enabled for mode 2
  // (save to a file) only.
  void setTriggerShowMode(int mode);
  int getTriggerShowMode() const { return showMode_; }
  // Loads the number boxes; the debouncer box shows the chosen line's
  // time.  The lists keep their choices.
  void setIOParam(const IOParam& param);
  // The record as last loaded or confirmed.
  IOParam getIOParam() const { return ioParam_; }
  // Shows or removes the I/O page (its controls keep their values).
  void setIOSupp(bool supported);
  bool isIOSupp() const { return ioShown_; }
  // Names the files of saved triggered frames (images only).
  VxSavePanel* savePanel() const { return savePanel_; }

  // The rules between the I/O controls: the line sets the direction, the
  // format, the inverter and the debouncer; the direction enables the
  // input or the output controls; the output mode enables the strobe or
  // the user value.
  void setLineSelect(int line);
  void setGpioMode(int mode);
  void setOutputMode(int mode);

 signals:
  void counterReset();

 private slots:
  void onTriggerModeClicked(int id);
  void onLsComboIndexChanged(int index);
  void onGmComboIndexChanged(int index);
  void onOmComboIndexChanged(int index);
  void onAccept();

 private:
  QWidget* makeSequencePage();
  QWidget* makeIoPage();
  // The debouncer time the line's field holds (line 1 has none: 0).
  int debouncerOf(int line) const;

  bool ioShown_ = true;
  QTabWidget* tabs_ = nullptr;
  QWidget* sequencePage_ = nullptr;
  QWidget* ioPage_ = nullptr;
  QButtonGroup* showModes_ = nullptr;
  VxSavePanel* savePanel_ = nullptr;
  int showMode_ = 0;
  QComboBox* lineList_ = nullptr;
  QComboBox* gpioModeList_ = nullptr;
  QComboBox* inputActivationList_ = nullptr;
  QComboBox* outputInverterList_ = nullptr;
  QComboBox* outputModeList_ = nullptr;
  QComboBox* strobeDelayModeList_ = nullptr;
  QComboBox* counterSourceList_ = nullptr;
  QComboBox* pulseSourceList_ = nullptr;
  QSpinBox* debouncerBox_ = nullptr;
  QSpinBox* triggerDelayBox_ = nullptr;
  QSpinBox* strobeDelayBox_ = nullptr;
  QSpinBox* strobeDurationBox_ = nullptr;
  QSpinBox* userValueBox_ = nullptr;
  QSpinBox* counterValueBox_ = nullptr;
  QLabel* formatLabel_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  IOParam ioParam_ = {};
};

#endif  // NELVA_SHELL_VXTRIGGEROPTIONDLG_H
