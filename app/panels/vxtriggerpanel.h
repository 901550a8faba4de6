// The capture panel of cameras that can be triggered: besides the snap and
// record buttons and the resolution lists, the choice of video mode (the
// free-running stream) or trigger mode (a frame only on a trigger), the
// exposure controls of video mode, the gain of both modes, and the trigger
// controls: the source, the exposure time used in trigger mode (five boxes
// from hours to microseconds), the frames of a sequence, the single, loop
// and sequence buttons and the options button.
//
// The trigger buttons act on press.  A press while idle starts a run and
// the button reads "stop"; the next press of a button stops it;
// `triggerDone` ends a run from anywhere.
//
// Each source entry carries its source number as item data: with I/O lines
// the external sources 0 to 4 and software 5, without them software 0 and
// external 1.  A model with one kind of trigger lists fewer entries, whose
// numbers still mean what the camera expects.  GUI thread.
#ifndef NELVA_PANELS_VXTRIGGERPANEL_H
#define NELVA_PANELS_VXTRIGGERPANEL_H

#include "panels/vxcapturepanel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

class VxTriggerPanel : public VxCapturePanel {
  Q_OBJECT

 public:
  explicit VxTriggerPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
  // Collapsing reports the exposure panel code 1: this panel holds the
  // exposure controls.
  void hideStatusChanged() override;

  void enableUI(int group, bool on) override;
  void setAutoExp(bool on) override;
  bool isAutoExp() const override;
  bool isTriggerMode() const override;
  void setExpTgtValue(int value, int minimum, int maximum) override;
  void setExpGainValue(int value, int minimum, int maximum) override;
  // Moves the slider only when it stands more than 1 away.
  void setExpTimeValue(int position, int minimum, int maximum) override;
  void setExpTgtLabel(int target) override;
  void setExpTimeLabel(unsigned int microseconds) override;
  void setExpGainLabel(int gain) override;
  int getExpTimeSliderPos() const override;
  int getExpGainSliderPos() const override;
  void enableTriggerPanel(bool on, const CameraParam& params) override;
  void setVideoModeOn(bool video) override;
  void triggerDone() override;
  void setTriggerTimeValue(long microseconds, long maximum) override;
  void initTriggerSource(unsigned int modelFlags, unsigned int ioLines) override;
  // Chooses the entry of that source number.
  void setTriggerSourceValue(int source, bool enabled) override;
  void setTriggerNumberValue(int number, bool enabled) override;
  long long getTriggerTimeValue() const override;

  // Whether the source number is the software trigger (5 with I/O lines,
  // else 0).
  bool isSoftware(int source) const;
  // Enables the time boxes from the largest unit `maximum` reaches down;
  // a maximum of 0 disables them all.
  void enableTriggerTimeSpinbox(long long maximum);

 private slots:
  void onExpTgtValueChanged(int value);
  void onExpTimeValueChanged(int value);
  void onExpGainValueChanged(int value);
  void onVideoModeClicked(bool checked);
  void onTriggerModeClicked(bool checked);
  void onTriggerSourceChanged(int index);
  void onTriggerTimeChanged(int);
  void onBtnSingleClicked();
  void onBtnLoopClicked();
  void onBtnSeqClicked();

 private:
  // The source number of the current entry (-1: none).
  int currentSource() const;
  // A press of a trigger button: stops a run, else starts `start`.
  void pressTrigger(QPushButton* button, const char* idleKey, eTriggerType start);
  QGroupBox* makeVideoGroup();
  QGroupBox* makeTriggerGroup();

  bool running_ = false;
  bool ioSource_ = false;  // the list holds the I/O-line sources
  QCheckBox* aeCheck_ = nullptr;
  QLabel* targetName_ = nullptr;
  QSlider* targetSlider_ = nullptr;
  QLabel* targetValue_ = nullptr;
  QLabel* expTimeName_ = nullptr;
  QLabel* triggerTimeName_ = nullptr;
  QSlider* expTimeSlider_ = nullptr;
  QPushButton* expTimeButton_ = nullptr;
  QLabel* gainName_ = nullptr;
  QSlider* gainSlider_ = nullptr;
  QLabel* gainValue_ = nullptr;
  QRadioButton* videoRadio_ = nullptr;
  QRadioButton* triggerRadio_ = nullptr;
  QComboBox* sourceList_ = nullptr;
  QSpinBox* timeBoxes_[5] = {};  // hours, minutes, seconds, ms, µs
  QPushButton* singleButton_ = nullptr;
  QPushButton* loopButton_ = nullptr;
  QPushButton* sequenceButton_ = nullptr;
  QPushButton* optionButton_ = nullptr;
  QSpinBox* numberBox_ = nullptr;
  QGroupBox* videoGroup_ = nullptr;
  QGroupBox* triggerGroup_ = nullptr;
  long long maxTriggerTime_ = 0;  // microseconds
};

#endif  // NELVA_PANELS_VXTRIGGERPANEL_H
