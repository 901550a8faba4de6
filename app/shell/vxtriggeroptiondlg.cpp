// The trigger and I/O options dialog.
#include "shell/vxtriggeroptiondlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/maploader.h"
#include "shell/vxsavepanel.h"

namespace {

// These constants are row numbers in the dialog's own lists: the first is a row of `lineList_`,
// the other two are rows of `outputModeList_`. Reordering the keys given to `makeList` for those
// lists means changing these too.
constexpr int kLineGpio0 = 2;
constexpr int kOutputStrobe = 2;
constexpr int kOutputUser = 3;

// Row order is part of the data: `onAccept` stores the bare row number of each list in the
// `IOParam` record, so a key moved or inserted changes what a stored number means. The first item
// added becomes current, so every list starts at row 0.
QComboBox* makeList(std::initializer_list<const char*> keys, const char* name) {
  auto* list = new QComboBox;
  list->setObjectName(QLatin1String(name));
  for (const char* key : keys) list->addItem(MapLoader::text(key));
  return list;
}

// The range also limits values set by code. A debouncer time of 30000 loaded into the 0 to 20000
// box shows as 20000, and 20000 is what `onAccept` then stores.
QSpinBox* makeBox(int minimum, int maximum, const char* name) {
  auto* box = new QSpinBox;
  box->setObjectName(QLatin1String(name));
  box->setRange(minimum, maximum);
  return box;
}

}  // namespace

// Giving `Qt::CustomizeWindowHint` with explicit hints leaves a title bar with a close button and
// no context help button. Cancel and the close button both reject, and neither path touches
// `ioParam_`.
VxTriggerOptionDlg::VxTriggerOptionDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint) {
  tabs_ = new QTabWidget;
  sequencePage_ = makeSequencePage();
  ioPage_ = makeIoPage();
  tabs_->addTab(sequencePage_, MapLoader::text("ids_seqopt"));
  // Both pages start as tabs, which matches the initial `ioShown_ = true` that `setIOSupp`
  // compares against.
  tabs_->addTab(ioPage_, MapLoader::text("ids_ioctrl"));

  auto* cancel = new QPushButton(MapLoader::text("ids_cancel"));
  auto* ok = new QPushButton(MapLoader::text("ids_ok"));
  connect(ok, &QPushButton::released, this, &VxTriggerOptionDlg::onAccept);
  connect(cancel, &QPushButton::released, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);

  auto* column = new QVBoxLayout(this);
  column->addWidget(tabs_);
  column->addLayout(buttons);
  // The size is taken while both pages are in the tab widget, so it has room for the larger one
  // and stays the same when `setIOSupp` removes or restores the I/O page.
  setFixedSize(sizeHint());
}

// The button ids 0 to 2 are the show mode values themselves. No radio button is checked here and
// the save panel is left as built; `setTriggerShowMode` settles both.
QWidget* VxTriggerOptionDlg::makeSequencePage() {
  auto* page = new QWidget;
  showModes_ = new QButtonGroup(page);
  const char* const keys[] = {"IDD_AUTO.sv", "IDD_AUTO.sw", "IDD_AUTO.sd"};
  QRadioButton* radios[3];
  for (int id = 0; id < 3; ++id) {
    radios[id] = new QRadioButton(MapLoader::text(keys[id]));
    showModes_->addButton(radios[id], id);
  }
  // `idClicked` comes from user clicks, not from `setChecked`, so the check made in
  // `setTriggerShowMode` does not call back into it.
  connect(showModes_, &QButtonGroup::idClicked, this,
          &VxTriggerOptionDlg::onTriggerModeClicked);
  savePanel_ = new VxSavePanel(false);

  auto* saving = new QVBoxLayout;
  saving->setSpacing(5);
  saving->addWidget(radios[2]);
  saving->addWidget(savePanel_);
  auto* column = new QVBoxLayout(page);
  column->setSpacing(10);
  column->addWidget(radios[0]);
  column->addWidget(radios[1]);
  column->addLayout(saving);
  return page;
}

QWidget* VxTriggerOptionDlg::makeIoPage() {
  auto* page = new QWidget;
  // Shared by the counter and pulse source lists. Their rows differ from those of the line list:
  // "ids_ioctrlg0" is row 1 here but row 2 there, so `kLineGpio0` does not apply to them.
  const char* const sources[] = {"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1"};
  lineList_ = makeList({"ids_ioctrlii", "ids_ioctrlio", "ids_ioctrlg0"}, "line");
  gpioModeList_ = makeList({"ids_ioctrlip", "ids_ioctrlop"}, "gpioMode");
  inputActivationList_ = makeList({"ids_ioctrlpo", "ids_ioctrlne"}, "inputActivation");
  outputInverterList_ = makeList({"ids_no", "ids_yes"}, "outputInverter");
  outputModeList_ =
      makeList({"ids_ioctrlft", "ids_ioctrlea", "ids_ioctrlsb", "ids_ioctrluo"}, "outputMode");
  strobeDelayModeList_ = makeList({"ids_ioctrlpd", "ids_ioctrldl"}, "strobeDelayMode");
  counterSourceList_ = makeList({sources[0], sources[1], sources[2]}, "counterSource");
  pulseSourceList_ = makeList({sources[0], sources[1], sources[2]}, "pulseSource");
  debouncerBox_ = makeBox(0, 20000, "debouncer");
  triggerDelayBox_ = makeBox(0, 15000000, "triggerDelay");
  strobeDelayBox_ = makeBox(0, 15000000, "strobeDelay");
  strobeDurationBox_ = makeBox(0, 15000000, "strobeDuration");
  userValueBox_ = new QSpinBox;  // Qt's own range, 0 .. 99
  userValueBox_->setObjectName(QStringLiteral("userValue"));
  counterValueBox_ = makeBox(1, 1023, "counterValue");
  formatLabel_ = new QLabel(MapLoader::text("ids_ioctrloc"));
  formatLabel_->setObjectName(QStringLiteral("format"));
  resetButton_ = new QPushButton(MapLoader::text("ids_reset"));
  resetButton_->setObjectName(QStringLiteral("counterReset"));
  // Signal to signal: a click is passed on at once, without waiting for OK and without changing
  // the record or any box.
  connect(resetButton_, &QPushButton::clicked, this, &VxTriggerOptionDlg::counterReset);

  const QString us = MapLoader::text("ids_us");
  const QString longRange = QStringLiteral("[0,15000000]") + us;
  // The grid has 14 columns in two halves of seven. In each half a label takes three columns and
  // the control four, starting at columns 0 and 3 on the left and 7 and 10 on the right. A number
  // box takes two of the four, and its range text the other two.
  auto* grid = new QGridLayout(page);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(15);
  grid->setContentsMargins(10, 10, 10, 10);
  const auto name = [grid](const char* key, int row, int column) {
    grid->addWidget(new QLabel(MapLoader::text(key)), row, column, 1, 3);
  };
  const auto left = [grid](QWidget* control, int row) { grid->addWidget(control, row, 3, 1, 4); };
  const auto right = [grid](QWidget* control, int row) { grid->addWidget(control, row, 10, 1, 4); };
  const auto rightBox = [grid](QSpinBox* box, const QString& range, int row) {
    grid->addWidget(box, row, 10, 1, 2);
    grid->addWidget(new QLabel(range), row, 12, 1, 2);
  };
  name("IDD_IOCONTROL.ls", 0, 0);
  left(lineList_, 0);
  name("IDD_IOCONTROL.om", 0, 7);
  right(outputModeList_, 0);
  name("IDD_IOCONTROL.gm", 1, 0);
  left(gpioModeList_, 1);
  name("IDD_IOCONTROL.td", 1, 7);
  rightBox(triggerDelayBox_, longRange, 1);
  name("ids_format", 2, 0);
  left(formatLabel_, 2);
  name("IDD_IOCONTROL.sdt", 2, 7);
  right(strobeDelayModeList_, 2);
  name("IDD_IOCONTROL.dt", 3, 0);
  grid->addWidget(debouncerBox_, 3, 3, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("[0,20000]") + us), 3, 5, 1, 2);
  name("IDD_IOCONTROL.sdm", 3, 7);
  rightBox(strobeDelayBox_, longRange, 3);
  name("IDD_IOCONTROL.ia", 4, 0);
  left(inputActivationList_, 4);
  name("IDD_IOCONTROL.sd", 4, 7);
  rightBox(strobeDurationBox_, longRange, 4);
  name("IDD_IOCONTROL.oi", 5, 0);
  left(outputInverterList_, 5);
  name("IDD_IOCONTROL.uv", 5, 7);
  rightBox(userValueBox_, QString(), 5);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  grid->addWidget(rule, 6, 0, 1, 14);
  name("IDD_IOCONTROL.cs", 7, 0);
  left(counterSourceList_, 7);
  name("IDD_IOCONTROL.ps", 7, 7);
  right(pulseSourceList_, 7);
  name("IDD_IOCONTROL.cv", 8, 0);
  grid->addWidget(counterValueBox_, 8, 3, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("[1,1023]")), 8, 5, 1, 2);
  name("IDD_IOCONTROL.cr", 8, 7);
  right(resetButton_, 8);

  // Called directly because the list already stands at row 0, so no index change would be
  // signalled. It needs all the controls above to exist. Afterwards the input controls are
  // enabled, and the output, strobe and user value controls are disabled.
  setLineSelect(0);
  connect(lineList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxTriggerOptionDlg::onLsComboIndexChanged);
  connect(gpioModeList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxTriggerOptionDlg::onGmComboIndexChanged);
  connect(outputModeList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxTriggerOptionDlg::onOmComboIndexChanged);
  return page;
}

// A mode without a button, such as 5, is still stored; the checked radio button then stays as it
// was and the save panel is disabled.
void VxTriggerOptionDlg::setTriggerShowMode(int mode) {
  showMode_ = mode;
  if (QAbstractButton* radio = showModes_->button(mode)) radio->setChecked(true);
  savePanel_->setEnabled(mode == 2);
}

// The record must be stored first, since `debouncerOf` reads `ioParam_` and not the argument. The
// record's list fields are kept but not shown, and `onAccept` replaces them with the lists'
// current rows.
void VxTriggerOptionDlg::setIOParam(const IOParam& param) {
  ioParam_ = param;
  // The list keeps the line chosen last: the box shows that line's time.
  debouncerBox_->setValue(debouncerOf(lineList_->currentIndex()));
  triggerDelayBox_->setValue(param.triggerDelay);
  strobeDelayBox_->setValue(param.strobeDelayTime);
  strobeDurationBox_->setValue(param.strobeDuration);
  userValueBox_->setValue(param.userValue);
  counterValueBox_->setValue(param.counterValue);
}

// The early return keeps the page from being added twice. `removeTab` only takes the page out and
// does not delete it, so the same widget can be added again, after the sequence page.
void VxTriggerOptionDlg::setIOSupp(bool supported) {
  if (supported == ioShown_) return;
  if (supported)
    tabs_->addTab(ioPage_, MapLoader::text("ids_ioctrl"));
  else
    tabs_->removeTab(tabs_->indexOf(ioPage_));
  ioShown_ = supported;
}

int VxTriggerOptionDlg::debouncerOf(int line) const {
  if (line == kLineGpio0) return ioParam_.debouncerTimeG0;
  return line == 0 ? ioParam_.debouncerTimeIso : 0;
}

void VxTriggerOptionDlg::setLineSelect(int line) {
  if (line < 0 || line > 2) return;
  const bool gpio = line == kLineGpio0;
  gpioModeList_->setEnabled(gpio);
  // The isolated lines have a fixed direction: 0 in, 1 out.
  setGpioMode(gpio ? 0 : line);
  formatLabel_->setText(gpio ? QStringLiteral("TTL") : MapLoader::text("ids_ioctrloc"));
  outputInverterList_->setCurrentIndex(gpio ? 1 : 0);
  debouncerBox_->setValue(debouncerOf(line));
}

// Works in two steps: the strobe and user value controls are all disabled, then `setOutputMode`
// enables those the current output mode needs. This happens only if the output mode list has just
// been left enabled, so the order matters. With mode 1 and output row 3, only the user value comes
// back; with mode 0, none do.
void VxTriggerOptionDlg::setGpioMode(int mode) {
  if (mode == 0 || mode == 1) {
    const bool input = mode == 0;
    debouncerBox_->setEnabled(input);
    inputActivationList_->setEnabled(input);
    triggerDelayBox_->setEnabled(input);
    outputInverterList_->setEnabled(!input);
    outputModeList_->setEnabled(!input);
  }
  for (QWidget* strobe :
       {static_cast<QWidget*>(strobeDelayModeList_), static_cast<QWidget*>(strobeDelayBox_),
        static_cast<QWidget*>(strobeDurationBox_), static_cast<QWidget*>(userValueBox_)})
    strobe->setEnabled(false);
  if (outputModeList_->isEnabled()) setOutputMode(outputModeList_->currentIndex());
}

// Modes 0 and 1 use neither group, so all four controls end up disabled.
void VxTriggerOptionDlg::setOutputMode(int mode) {
  if (mode < 0 || mode > 3) return;
  const bool strobe = mode == kOutputStrobe;
  strobeDelayModeList_->setEnabled(strobe);
  strobeDelayBox_->setEnabled(strobe);
  strobeDurationBox_->setEnabled(strobe);
  userValueBox_->setEnabled(mode == kOutputUser);
}

// The choice reaches `showMode_` on the click, not on OK, so it remains after a cancel until the
// mode is set again.
void VxTriggerOptionDlg::onTriggerModeClicked(int id) { setTriggerShowMode(id); }

void VxTriggerOptionDlg::onLsComboIndexChanged(int index) { setLineSelect(index); }

void VxTriggerOptionDlg::onGmComboIndexChanged(int index) { setGpioMode(index); }

void VxTriggerOptionDlg::onOmComboIndexChanged(int index) { setOutputMode(index); }

void VxTriggerOptionDlg::onAccept() {
  IOParam& p = ioParam_;
  p.lineSelect = lineList_->currentIndex();
  p.gpioMode = gpioModeList_->currentIndex();
  p.outputInverter = outputInverterList_->currentIndex();
  p.inputActivation = inputActivationList_->currentIndex();
  // Line 1 has no debouncer: its box shows 0 and line 0's time stays.
  if (p.lineSelect == kLineGpio0)
    p.debouncerTimeG0 = debouncerBox_->value();
  else if (p.lineSelect == 0)
    p.debouncerTimeIso = debouncerBox_->value();
  p.triggerDelay = triggerDelayBox_->value();
  p.outputMode = outputModeList_->currentIndex();
  p.strobeDelayMode = strobeDelayModeList_->currentIndex();
  p.strobeDelayTime = strobeDelayBox_->value();
  p.strobeDuration = strobeDurationBox_->value();
  p.counterSource = counterSourceList_->currentIndex();
  p.counterValue = counterValueBox_->value();
  p.userValue = userValueBox_->value();
  p.pulseSource = pulseSourceList_->currentIndex();
  // Comes last so that anyone reacting to the dialog's acceptance finds the finished record in
  // `getIOParam`.
  accept();
}
