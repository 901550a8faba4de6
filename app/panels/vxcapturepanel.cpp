// The capture-panel interface with its neutral defaults, and the plain
// capture panel.
#include "panels/vxcapturepanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

#include "shell/main.h"
#include "shell/maploader.h"

// Holds the snap and record buttons and the two resolution lists behind one set of calls, and
// turns their Qt signals into signals of the panel. The four control pointers stay null until
// makeCaptureButtons and makeResolutionGrid have run, so the operations on them check for null and
// do nothing before that. Both builders are called from a derived class's initGroupBox, and the
// buttons need titleBarParent_, which this constructor sets first.
VxCapturePanel::VxCapturePanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
}

void VxCapturePanel::enableUI(int group, bool on) {
  QWidget* control = nullptr;
  switch (group) {
    case 0:
      control = snapButton_;
      break;
    case 1:
      control = recordButton_;
      break;
    case 2:
      control = snapList_;
      break;
    case 3:
      control = previewList_;
      break;
    default:
      break;
  }
  // Null here means either a group number not handled above or a control not built yet; both are
  // ignored.
  if (control) control->setEnabled(on);
}

void VxCapturePanel::clearComBox() {
  // Clearing a list that has a current entry makes Qt emit currentIndexChanged(-1), so receivers
  // of curPrevResIndexChanged and curSnapResIndexChanged must accept -1.
  if (previewList_) previewList_->clear();
  if (snapList_) snapList_->clear();
}

void VxCapturePanel::setAutoExp(bool) {}
bool VxCapturePanel::isAutoExp() const { return false; }
bool VxCapturePanel::isTriggerMode() const { return false; }
void VxCapturePanel::setExpTgtValue(int, int, int) {}
void VxCapturePanel::setExpGainValue(int, int, int) {}
void VxCapturePanel::setExpTimeValue(int, int, int) {}
void VxCapturePanel::setExpTgtLabel(int) {}
void VxCapturePanel::setExpTimeLabel(unsigned int) {}
void VxCapturePanel::setExpGainLabel(int) {}
void VxCapturePanel::enableTriggerPanel(bool, const CameraParam&) {}
void VxCapturePanel::setVideoModeOn(bool) {}
void VxCapturePanel::triggerDone() {}
void VxCapturePanel::setTriggerTimeValue(long, long) {}
void VxCapturePanel::initTriggerSource(unsigned int, unsigned int) {}
void VxCapturePanel::setTriggerSourceValue(int, bool) {}
void VxCapturePanel::setTriggerNumberValue(int, bool) {}
// A caller cannot tell this 0 from a slider that really stands at 0; the same holds for the other
// getters that answer 0.
int VxCapturePanel::getExpTimeSliderPos() const { return 0; }
int VxCapturePanel::getExpGainSliderPos() const { return 0; }
long long VxCapturePanel::getTriggerTimeValue() const { return 0; }
void VxCapturePanel::setFocusValue(int, int, int) {}
void VxCapturePanel::setLightSourceValue(int, int, int) {}
void VxCapturePanel::setAutoCapStatus(const bool&) {}
int VxCapturePanel::getCapTime() const { return 0; }
int VxCapturePanel::getCapNum() const { return 0; }
int VxCapturePanel::getCapTotalTime() const { return 0; }
int VxCapturePanel::getLightCompTime() const { return 0; }

void VxCapturePanel::appendPreviewRes(const QString& text) {
  // The first entry added to an empty list becomes the current one, so curPrevResIndexChanged(0)
  // goes out while the list is still being filled.
  if (previewList_) previewList_->addItem(QIcon(), text, QVariant(-1));
}

void VxCapturePanel::appendSnapRes(const QString& text) {
  if (snapList_) snapList_->addItem(QIcon(), text, QVariant(-1));
}

void VxCapturePanel::setPreviewBoxIndex(int index) {
  // Emits curPrevResIndexChanged only if the index differs from the current one: after a fill that
  // left 0 current, setting 2 emits 2 and setting 0 emits nothing.
  if (previewList_) previewList_->setCurrentIndex(index);
}

void VxCapturePanel::setSnapBoxIndex(int index) {
  if (snapList_) snapList_->setCurrentIndex(index);
}

void VxCapturePanel::setRecordState(bool recording) {
  if (!recordButton_) return;
  // Only the look changes: whether the button can be pressed stays with enableUI, group 1.
  recordButton_->setIcon(QIcon(recording ? QStringLiteral(":/images/record_stop.png")
                                         : QStringLiteral(":/images/record_start.png")));
  recordButton_->setText(MapLoader::text(recording ? "ids_stop" : "ids_reco"));
}

namespace {

// The press shows for a moment before the click, as a key's click does.
bool press(QPushButton* button) {
  if (!button || !button->isEnabled()) return false;
  // animateClick returns at once and clicked follows a moment later, so true means that the press
  // has begun, not that its receivers have run.
  button->animateClick();
  return true;
}

}  // namespace

bool VxCapturePanel::pressSnap() { return press(snapButton_); }
bool VxCapturePanel::pressRecord() { return press(recordButton_); }

VxNCapturePanel::VxNCapturePanel(QWidget* titleBarParent) : VxCapturePanel(titleBarParent) {
  // Called here and not in the base constructor, where virtual calls would not yet reach this
  // class's overrides.
  initPanel();
}

void VxNCapturePanel::initNavBar() { makeNavBar(":/images/res.png", "ids_capres"); }

namespace {

// A capture button: icon and text, disabled until a camera opens.
QPushButton* makeCaptureButton(const char* icon, const char* textKey, QWidget* parent) {
  auto* button =
      new QPushButton(QIcon(QString::fromLatin1(icon)), MapLoader::text(textKey), parent);
  button->setEnabled(false);
  button->setFixedHeight(ICONBUTTONHEIGHT);
  button->setIconSize(QSize(DpiScale(45), DpiScale(45)));
  return button;
}

}  // namespace

QHBoxLayout* VxCapturePanel::makeCaptureButtons() {
  snapButton_ = makeCaptureButton(":/images/capture.png", "ids_snap", titleBarParent_);
  snapButton_->setObjectName(QStringLiteral("snap"));
  connect(snapButton_, &QPushButton::clicked, this, &VxCapturePanel::clickedBtnCapture);
  recordButton_ = makeCaptureButton(":/images/record_start.png", "ids_reco", titleBarParent_);
  recordButton_->setObjectName(QStringLiteral("record"));
  connect(recordButton_, &QPushButton::clicked, this, &VxCapturePanel::clickedBtnRecord);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(snapButton_);
  buttons->addWidget(recordButton_);
  return buttons;
}

QGridLayout* VxCapturePanel::makeResolutionGrid(int listColumns) {
  auto* previewLabel = new QLabel(MapLoader::text("IDD_CAMERATRIGGER.live"));
  previewList_ = new QComboBox;
  // The signal is forwarded as it is, so changes made by code are reported just like the user's
  // choices.
  connect(previewList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxCapturePanel::curPrevResIndexChanged);
  previewLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* snapLabel = new QLabel(MapLoader::text("ids_snap") + QLatin1Char(':'));
  snapList_ = new QComboBox;
  connect(snapList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxCapturePanel::curSnapResIndexChanged);
  snapLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  auto* grid = new QGridLayout;
  grid->addWidget(previewLabel, 0, 0);
  grid->addWidget(previewList_, 0, 1, 1, listColumns);
  grid->addWidget(snapLabel, 1, 0);
  grid->addWidget(snapList_, 1, 1, 1, listColumns);
  return grid;
}

void VxNCapturePanel::initGroupBox() {
  auto* column = new QVBoxLayout;
  column->addLayout(makeCaptureButtons());
  column->addLayout(makeResolutionGrid(5));
  groupBox_ = new QGroupBox;
  // Installing the layout makes the group box the parent of the widgets in the nested layouts too:
  // the buttons leave titleBarParent_, and the labels and lists get their first parent.
  groupBox_->setLayout(column);
}
