// The exposure panels: what they show when built, which setter and which
// user action emits what under each automatic-exposure state, the one-step
// tolerance of the exposure-time slider, the enabled states (a control the
// camera lacks stays dead whatever automatic exposure does), and the time
// and gain texts.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "nelva_test.h"
#include "panels/vxexppanel.h"
#include "panels/vxnavbar.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "text_fit.h"

namespace {

// Makes the protected controls public through using declarations, so the tests can read and click
// the real widgets without the panel offering accessors. Controls shared by both panels are named
// through VxExpTimeGainPanel, the target's through VxNExpPanel.
class OpenNExpPanel : public VxNExpPanel {
 public:
  using VxNExpPanel::VxNExpPanel;
  using VxExpTimeGainPanel::aeCheck_;
  using VxExpTimeGainPanel::defaultsButton_;
  using VxExpTimeGainPanel::expTimeButton_;
  using VxExpTimeGainPanel::expTimeSlider_;
  using VxExpTimeGainPanel::gainSlider_;
  using VxExpTimeGainPanel::gainValue_;
  using VxNExpPanel::targetSlider_;
  using VxNExpPanel::targetValue_;
};

// The same opening for the low-light panel, which has the llc check box in place of the target
// slider.
class OpenLLExpPanel : public VxLLExpPanel {
 public:
  using VxLLExpPanel::VxLLExpPanel;
  using VxExpTimeGainPanel::aeCheck_;
  using VxExpTimeGainPanel::expTimeButton_;
  using VxExpTimeGainPanel::expTimeSlider_;
  using VxExpTimeGainPanel::gainSlider_;
  using VxExpTimeGainPanel::gainValue_;
  using VxLLExpPanel::llcCheck_;
};

// Every signal of the interface, in the order they were emitted.
class SignalLog : public QObject {
 public:
  // The log itself is the context object of every connection, so they end with it. That lets a
  // test create a log on the stack, even once per loop turn, while the panel lives on. Only what
  // is emitted after construction is recorded, so tests do their set-up first.
  explicit SignalLog(VxExpPanel* panel) {
    // Both helpers return a handler that holds its own copy of the name, because the argument is
    // gone by the time a signal arrives.
    const auto add = [this](const QString& name) {
      return [this, name] { entries << name; };
    };
    // Signals with a number are logged with it, so one string checks both: a target of 150 becomes
    // "target(150)".
    const auto addInt = [this](const QString& name) {
      return [this, name](int v) { entries << QStringLiteral("%1(%2)").arg(name).arg(v); };
    };
    connect(panel, &VxExpPanel::sliderPressed, this, add("pressed"));
    connect(panel, &VxExpPanel::sliderReleased, this, add("released"));
    connect(panel, &VxExpPanel::expTimeSliderReleased, this, add("timeReleased"));
    connect(panel, &VxExpPanel::stateAEChanged, this, addInt("ae"));
    connect(panel, &VxExpPanel::stateLLCChanged, this, addInt("llc"));
    connect(panel, &VxExpPanel::clickedExpDft, this, add("defaults"));
    connect(panel, &VxExpPanel::valueAETgtChanged, this, addInt("target"));
    connect(panel, &VxExpPanel::valueExpTimeChanged, this, addInt("time"));
    connect(panel, &VxExpPanel::valueExpGainChanged, this, addInt("gain"));
    connect(panel, &VxExpPanel::expPanelHideStatusChanged, this, addInt("hide"));
    connect(panel, &VxExpPanel::valueExpTimeEdit, this, add("edit"));
  }
  // Returns the entries and empties the log, so that the next check sees only what its own step
  // emitted.
  QStringList take() {
    const QStringList out = entries;
    entries.clear();
    return out;
  }
  QStringList entries;
};

// Asks the style where it draws the handle, in the slider's own coordinates, as the place depends
// on style, range and size. The option is filled by hand because QSlider's own initStyleOption is
// protected. The handle is placed by sliderPosition, and passing invertedAppearance on as
// upsideDown fits a horizontal slider in a left-to-right layout.
QPoint handleCentre(QSlider* slider) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.singleStep = slider->singleStep();
  option.pageStep = slider->pageStep();
  option.upsideDown = slider->invertedAppearance();
  return slider->style()
      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
      .center();
}

// `held` is the button state after the event, as Qt defines it: LeftButton for the press and the
// moves, NoButton for the release. The event is delivered before the call returns, so a log can be
// read straight afterwards.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Presses the handle, drags it `dx` pixels in steps and releases it.
void dragHandle(QSlider* slider, int dx) {
  // The press has to land on the handle: on the groove the style may page or jump instead of
  // starting a drag.
  const QPoint start = handleCentre(slider);
  sendMouse(slider, QEvent::MouseButtonPress, start, Qt::LeftButton);
  // Four moves, the last one at the full distance: 60 gives 15, 30, 45, 60, and 50 gives 12, 25,
  // 37, 50 as the division drops the fraction.
  for (int step = 1; step <= 4; ++step)
    sendMouse(slider, QEvent::MouseMove, start + QPoint(dx * step / 4, 0), Qt::LeftButton);
  sendMouse(slider, QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::NoButton);
}

}  // namespace

// Both panels stand in one active window that init() builds anew for each test function and each
// data row, so no state carries over. A typical test brings the panel into a known state, attaches
// a SignalLog, acts through a setter or the mouse, and compares the logged strings and the
// controls. Loops over both panels use the common VxExpPanel interface and pick the concrete
// slider by comparing the pointer with n_.
class TestVxExpPanel : public QObject {
  Q_OBJECT

 private slots:
  // The panels are children of dock_ and die with it. The window must be shown and active before a
  // test starts, because handle positions need a finished layout and the slider test sets the
  // keyboard focus.
  void init() {
    dock_ = std::make_unique<QWidget>();
    dock_->resize(360, 600);
    n_ = new OpenNExpPanel(dock_.get());
    ll_ = new OpenLLExpPanel(dock_.get());
    auto* layout = new QVBoxLayout(dock_.get());
    layout->addWidget(n_);
    layout->addWidget(ll_);
    dock_->show();
    QApplication::setActiveWindow(dock_.get());
    QVERIFY(QTest::qWaitForWindowActive(dock_.get()));
  }
  // Deletes both panels too, so n_ and ll_ are valid only between init() and here.
  void cleanup() { dock_.reset(); }

  void whatTheTargetPanelShowsWhenBuilt() {
    QCOMPARE(n_->iconPath, QStringLiteral(":/images/exposure.png"));
    QCOMPARE(n_->title, g_ml->value("ids_expandgain"));
    QCOMPARE(n_->aeCheck_->text(), g_ml->value("ids_autoe"));
    QVERIFY(!n_->isAutoExp());
    // The range and value the slider has before any camera has set its own; later tests rely on
    // them when they pass 0, 0 as the range.
    QCOMPARE(n_->targetSlider_->minimum(), 16);
    QCOMPARE(n_->targetSlider_->maximum(), 220);
    QCOMPARE(n_->targetSlider_->value(), 120);
    QCOMPARE(n_->targetValue_->text(), QStringLiteral("120"));
    QCOMPARE(n_->expTimeButton_->text(), QStringLiteral("10ms"));
    QCOMPARE(n_->gainValue_->text(), QStringLiteral("1.00"));
    QCOMPARE(n_->defaultsButton_->text(), g_ml->value("ids_defaults"));
    QVERIFY(!n_->msUnit);
    QVERIFY(!n_->timeEdit);
    for (QSlider* slider : {n_->targetSlider_, n_->expTimeSlider_, n_->gainSlider_})
      QVERIFY(slider->maximumHeight() <= 16);
  }

  void whatTheLowLightPanelShowsWhenBuilt() {
    QCOMPARE(ll_->title, g_ml->value("ids_expandgain"));
    QCOMPARE(ll_->llcCheck_->text(), g_ml->value("IDD_CAMERAEXPOSURE.ll"));
    QVERIFY(!ll_->llcCheck_->isChecked());
    QVERIFY(!ll_->llcCheck_->isEnabled());
    QCOMPARE(ll_->gainValue_->text(), QStringLiteral("1.00"));
    QCOMPARE(ll_->expTimeButton_->text(), QStringLiteral("10ms"));
    // The target belongs to the other panel: the interface's defaults.
    SignalLog log(ll_);
    ll_->enableTarget(true);
    ll_->setTargetValue(150, 0, 300);
    ll_->setTargetLabel(150);
    // Three target calls, and not one signal: code that talks to either panel through the
    // interface may call them without asking which panel it has.
    QCOMPARE(log.entries, QStringList());
    // Only exposure time and gain have a slider here.
    QCOMPARE(ll_->findChildren<QSlider*>().size(), 2);
  }

  // What the setters emit, by automatic-exposure state.
  void settersEmitByTheAutomaticExposureState_data() {
    // The target reports only under automatic exposure and the gain only under manual, while the
    // time setter reports in neither state. The 2 in "llc(2)" is Qt::Checked, as the check box's
    // state is passed on and not a bool.
    QTest::addColumn<bool>("lowLight");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QStringList>("emitted");
    const QStringList none;
    QTest::newRow("target, manual") << false << false << "target" << none;
    QTest::newRow("target, automatic") << false << true << "target" << QStringList{"target(150)"};
    QTest::newRow("gain, manual") << false << false << "gain" << QStringList{"gain(150)"};
    QTest::newRow("gain, automatic") << false << true << "gain" << none;
    QTest::newRow("time, manual") << false << false << "time" << none;
    QTest::newRow("time, automatic") << false << true << "time" << none;
    QTest::newRow("low light: gain, manual") << true << false << "gain" << QStringList{"gain(150)"};
    QTest::newRow("low light: gain, automatic") << true << true << "gain" << none;
    QTest::newRow("low light: time, manual") << true << false << "time" << none;
    QTest::newRow("low light: llc") << true << false << "llc" << QStringList{"llc(2)"};
  }
  void settersEmitByTheAutomaticExposureState() {
    QFETCH(bool, lowLight);
    QFETCH(bool, automatic);
    QFETCH(QString, setter);
    QFETCH(QStringList, emitted);
    // The conditional operator needs one common type, so one side is cast to the interface and the
    // other converts by itself.
    VxExpPanel* panel = lowLight ? static_cast<VxExpPanel*>(ll_) : n_;
    // Ranges and starting values come first, outside the log. Each tested value differs from its
    // start (gain 100 to 150, time 10 to 50, target 120 to 150), so silence cannot come from a
    // value that did not change.
    panel->setGainValue(100, 100, 1600);
    panel->setExpTimeValue(10, 0, 100);
    panel->setAutoExp(automatic);
    SignalLog log(panel);
    // A range of 0, 0 means "keep the present range"; only the value is new.
    if (setter == "target") panel->setTargetValue(150, 0, 0);
    if (setter == "gain") panel->setGainValue(150, 0, 0);
    if (setter == "time") panel->setExpTimeValue(50, 0, 0);
    if (setter == "llc") panel->setLLC(true);
    QCOMPARE(log.entries, emitted);
    // The labels follow their sliders whatever was emitted.
    if (setter == "target") QCOMPARE(n_->targetValue_->text(), QStringLiteral("150"));
    // The same slider value reads differently: the target panel shows hundredths, 150 as "1.50",
    // the low-light panel the number itself with one decimal, "150.0".
    if (setter == "gain")
      QCOMPARE((lowLight ? ll_->gainValue_ : n_->gainValue_)->text(),
               QString::fromLatin1(lowLight ? "150.0" : "1.50"));
    if (setter == "time") QCOMPARE(panel->getExpSliderPos(), 50);
  }

  void theGainLabelFollowsItsSlider() {
    // With automatic exposure on the gain setter emits nothing, so this shows that the label does
    // not depend on the signal.
    n_->setAutoExp(true);
    n_->setGainValue(150, 100, 1600);
    QCOMPARE(n_->gainValue_->text(), QStringLiteral("1.50"));
    ll_->setGainValue(150, 100, 1600);
    QCOMPARE(ll_->gainValue_->text(), QStringLiteral("150.0"));
    // The range is kept by 0, 0 and clamps the value.
    n_->setGainValue(5000, 0, 0);
    QCOMPARE(n_->getGainSliderPos(), 1600);
  }

  // The number is the Qt::CheckState, 2 for checked and 0 for unchecked. A repeated call stays
  // silent, and a click reports exactly as the setter does.
  void setAutoExpReportsOnlyAChange() {
    SignalLog log(n_);
    n_->setAutoExp(true);
    QCOMPARE(log.take(), QStringList{"ae(2)"});
    n_->setAutoExp(true);
    QCOMPARE(log.take(), QStringList());
    n_->setAutoExp(false);
    QCOMPARE(log.take(), QStringList{"ae(0)"});
    QTest::mouseClick(n_->aeCheck_, Qt::LeftButton);
    QCOMPARE(log.take(), QStringList{"ae(2)"});
  }

  // The user's drag asks for times; keys and setters move the slider
  // quietly; a release tells the exposure time's own release after.
  void onlyADragAsksForAnExposureTime() {
    for (VxExpPanel* panel : {static_cast<VxExpPanel*>(n_), static_cast<VxExpPanel*>(ll_)}) {
      QSlider* slider = panel == n_ ? n_->expTimeSlider_ : ll_->expTimeSlider_;
      // A start at 20 of 100 leaves room for the drag to the right and for the page step after it,
      // so both must change the value.
      panel->setExpTimeValue(20, 0, 100);
      SignalLog log(panel);
      dragHandle(slider, 60);
      const QStringList entries = log.take();
      // The shortest valid log has four entries: pressed, one time, released, timeReleased.
      QVERIFY2(entries.size() >= 4, qPrintable(entries.join(' ')));
      QCOMPARE(entries.first(), QStringLiteral("pressed"));
      QVERIFY(entries.at(1).startsWith(QLatin1String("time(")));
      QCOMPARE(entries.mid(entries.size() - 2), (QStringList{"released", "timeReleased"}));
      // The last time asked for, third from the end, has to be where the slider came to rest;
      // otherwise slider and camera would disagree after the drag.
      QCOMPARE(entries.at(entries.size() - 3),
               QStringLiteral("time(%1)").arg(slider->value()));
      QVERIFY(slider->value() > 20);

      slider->setFocus();
      const int before = slider->value();
      // A page step moves the slider without a press on the handle, so the value changes and the
      // log stays empty.
      QTest::keyClick(slider, Qt::Key_PageUp);
      QVERIFY(slider->value() != before);
      QCOMPARE(log.take(), QStringList());

      // With automatic exposure on a drag asks for nothing (the slider is
      // disabled anyway: enable it to try).
      panel->setAutoExp(true);
      // Needed after setAutoExp(true), which has disabled the slider: a disabled widget takes no
      // mouse input and the drag would prove nothing.
      slider->setEnabled(true);
      // Throws away the "ae(2)" of the switch.
      log.take();
      dragHandle(slider, -40);
      // Press and release may still be logged. The opening bracket matters, as it keeps
      // "timeReleased" from being taken for a time.
      QVERIFY(!log.take().join(' ').contains(QLatin1String("time(")));
      panel->setAutoExp(false);
    }
  }

  void theGainSliderReleasesAlone() {
    // The gain starts at its minimum, so the drag to the right has to raise it and the second
    // entry must be a gain.
    n_->setGainValue(100, 100, 1600);
    SignalLog log(n_);
    dragHandle(n_->gainSlider_, 50);
    const QStringList entries = log.take();
    QCOMPARE(entries.first(), QStringLiteral("pressed"));
    QCOMPARE(entries.last(), QStringLiteral("released"));
    QVERIFY(!entries.contains(QStringLiteral("timeReleased")));
    QVERIFY(entries.at(1).startsWith(QLatin1String("gain(")));
  }

  void theExposureSliderMovesOnlyBeyondOneStep_data() {
    // The setter is given 500 each time. A distance of 0 or 1 leaves the slider alone, a distance
    // of 2 moves it: 501 stays at 501, 502 goes to 500.
    QTest::addColumn<int>("standing");
    QTest::addColumn<int>("after");
    QTest::newRow("499 stays") << 499 << 499;
    QTest::newRow("501 stays") << 501 << 501;
    QTest::newRow("500 stays") << 500 << 500;
    QTest::newRow("502 moves") << 502 << 500;
    QTest::newRow("498 moves") << 498 << 500;
  }
  void theExposureSliderMovesOnlyBeyondOneStep() {
    QFETCH(int, standing);
    QFETCH(int, after);
    for (VxExpPanel* panel : {static_cast<VxExpPanel*>(n_), static_cast<VxExpPanel*>(ll_)}) {
      panel->setExpTimeValue(standing, 0, 1000);
      panel->setExpTimeValue(standing, 0, 0);  // from wherever the range put it
      // Guards the premise: the tolerance applies to the calls above as well, so the row means
      // something only if the slider really stands there.
      QCOMPARE(panel->getExpSliderPos(), standing);
      SignalLog log(panel);
      panel->setExpTimeValue(500, 0, 0);
      QCOMPARE(panel->getExpSliderPos(), after);
      QCOMPARE(log.entries, QStringList());
    }
  }

  // Which controls are live: automatic exposure decides between target
  // and time/gain; a control the dock disabled stays disabled.
  void enabledStates_data() {
    // The time button needs both the time and the time edit: without the edit only "sg" is live,
    // and without the time only "g", although the edit is on. Under automatic exposure only the
    // target can be live.
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("time");
    QTest::addColumn<bool>("gain");
    QTest::addColumn<bool>("timeEdit");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("live");  // t target, s time slider, b time button, g gain
    QTest::newRow("all offered, manual") << true << true << true << true << false << "sbg";
    QTest::newRow("all offered, automatic") << true << true << true << true << true << "t";
    QTest::newRow("no time edit, manual") << true << true << true << false << false << "sg";
    QTest::newRow("no gain, manual") << true << true << false << true << false << "sb";
    QTest::newRow("no target, automatic") << false << true << true << true << true << "";
    QTest::newRow("no time, manual") << true << false << true << true << false << "g";
  }
  void enabledStates() {
    QFETCH(bool, target);
    QFETCH(bool, time);
    QFETCH(bool, gain);
    QFETCH(bool, timeEdit);
    QFETCH(bool, automatic);
    QFETCH(QString, live);
    // In the dock's loading order, the check box last.
    n_->timeEdit = timeEdit;
    n_->enableTarget(target);
    n_->enableExpTime(time);
    n_->enableGain(gain);
    n_->setAutoExp(automatic);
    QCOMPARE(n_->targetSlider_->isEnabled(), live.contains('t'));
    QCOMPARE(n_->expTimeSlider_->isEnabled(), live.contains('s'));
    QCOMPARE(n_->expTimeButton_->isEnabled(), live.contains('b'));
    QCOMPARE(n_->gainSlider_->isEnabled(), live.contains('g'));
    // The other way and back: the same.
    n_->setAutoExp(!automatic);
    n_->setAutoExp(automatic);
    QCOMPARE(n_->targetSlider_->isEnabled(), live.contains('t'));
    QCOMPARE(n_->gainSlider_->isEnabled(), live.contains('g'));
  }

  // A camera without gain: the slider must not come alive with manual
  // exposure (the library would refuse every value it sends).
  void aDisabledGainStaysDisabledInManualMode() {
    for (VxExpPanel* panel : {static_cast<VxExpPanel*>(n_), static_cast<VxExpPanel*>(ll_)}) {
      // The panel is already manual, so the call after this one changes nothing in the check box;
      // the slider must stay dead all the same and come alive only through enableGain(true).
      panel->enableGain(false);
      panel->setAutoExp(false);
      QSlider* slider = panel == n_ ? n_->gainSlider_ : ll_->gainSlider_;
      QVERIFY(!slider->isEnabled());
      panel->enableGain(true);
      QVERIFY(slider->isEnabled());
    }
  }

  void theCheckBoxesAndTheDefaultsButtonHaveTheirOwnSwitches() {
    n_->enableAE(false);
    QVERIFY(!n_->aeCheck_->isEnabled());
    n_->enableDefBtn(false);
    QVERIFY(!n_->defaultsButton_->isEnabled());
    // A change of automatic exposure sets other controls anew but must not bring this button back.
    n_->setAutoExp(true);
    QVERIFY(!n_->defaultsButton_->isEnabled());
    // The box is built disabled, so without this the click below would do nothing.
    ll_->enableLLC(true);
    QVERIFY(ll_->llcCheck_->isEnabled());
    SignalLog log(ll_);
    QTest::mouseClick(ll_->llcCheck_, Qt::LeftButton);
    QCOMPARE(log.entries, QStringList{"llc(2)"});
  }

  void theButtonsReport() {
    // The time button takes a click only with the time edit offered, the time enabled and manual
    // exposure. All three are settled before the log starts.
    n_->timeEdit = true;
    n_->enableExpTime(true);
    n_->setAutoExp(false);
    SignalLog log(n_);
    QTest::mouseClick(n_->expTimeButton_, Qt::LeftButton);
    QTest::mouseClick(n_->defaultsButton_, Qt::LeftButton);
    QCOMPARE(log.entries, (QStringList{"edit", "defaults"}));
  }

  void exposureTimeTexts_data() {
    // The type has to be unsigned: 3723004005 is beyond the largest signed 32-bit value,
    // 2147483647.
    QTest::addColumn<uint>("time");
    QTest::addColumn<bool>("milliseconds");
    QTest::addColumn<QString>("text");
    // 3723004005 µs is 3600 s + 120 s + 3 s and 4.005 ms, shown as 4.00. Minutes appear from
    // 60000000 µs on; one microsecond less is still written in milliseconds, and 59999.999 rounds
    // up to "60000.00ms".
    QTest::newRow("hours") << 3723004005u << false << "01h02m03s4.00ms";
    QTest::newRow("a minute") << 60000000u << false << "01m00s0.00ms";
    QTest::newRow("just below a minute") << 59999999u << false << "60000.00ms";
    QTest::newRow("12.34 ms") << 12340u << false << "12.34ms";
    QTest::newRow("zero") << 0u << false << "0.00ms";
    QTest::newRow("milliseconds") << 10u << true << "10.00ms";
  }
  void exposureTimeTexts() {
    QFETCH(uint, time);
    QFETCH(bool, milliseconds);
    QFETCH(QString, text);
    n_->msUnit = milliseconds;
    n_->setExpTimeLabel(time);
    QCOMPARE(n_->expTimeButton_->text(), text);
    // The low-light panel ignores msUnit, so the row in milliseconds would give it another text.
    if (!milliseconds) {
      ll_->setExpTimeLabel(time);
      QCOMPARE(ll_->expTimeButton_->text(), text);
    }
  }

  void theLowLightPanelTakesMicrosecondsAlways() {
    ll_->msUnit = true;
    ll_->setExpTimeLabel(10);
    // 10 is read as 10 µs, which is 0.01 ms, whatever the flag says.
    QCOMPARE(ll_->expTimeButton_->text(), QStringLiteral("0.01ms"));
  }

  // In the dock's column every text shows whole, with the longest time of
  // a trigger-capable camera (5 s) on the button; the dock widens to a
  // panel that asks for more.
  void nothingIsCutAtTheDocksWidth() {
    for (bool lowLight : {false, true}) {
      // Built apart from the fixture, with its own fixed width. The panel is the column's child
      // and goes with it at the end of each turn.
      QWidget column;
      column.setFixedWidth(320);
      auto* layout = new QVBoxLayout(&column);
      VxExpPanel* panel = lowLight ? static_cast<VxExpPanel*>(new VxLLExpPanel(&column))
                                   : static_cast<VxExpPanel*>(new VxNExpPanel(&column));
      layout->addWidget(panel);
      // One microsecond below 5 s is 4999.999 ms, written with two decimals as "5000.00ms". The
      // gain is set to the top of its range for the same reason: to get a long text.
      panel->setExpTimeLabel(4999999u);
      panel->setGainValue(1600, 100, 1600);
      const QStringList cut = nelva::test::cutTexts(column);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
      QVERIFY(nelva::test::saveTestShot(
          column, QString::fromLatin1(lowLight ? "exposure-panel-ll" : "exposure-panel")));
    }
  }

  void collapsingTellsTheExposureCode() {
    for (VxExpPanel* panel : {static_cast<VxExpPanel*>(n_), static_cast<VxExpPanel*>(ll_)}) {
      SignalLog log(panel);
      QTest::mouseClick(panel->navBar()->collapseButton(), Qt::LeftButton);
      QTest::mouseClick(panel->navBar()->collapseButton(), Qt::LeftButton);
      // Both clicks give the same 1, so the argument cannot be used to tell a collapsed panel from
      // an open one.
      QCOMPARE(log.entries, (QStringList{"hide(1)", "hide(1)"}));
    }
  }

 private:
  // The only owner here; the two pointers below refer to its children and are set again by each
  // init().
  std::unique_ptr<QWidget> dock_;
  OpenNExpPanel* n_ = nullptr;
  OpenLLExpPanel* ll_ = nullptr;
};

// Locals are destroyed in reverse order, so the settings outlive the application and the loaded
// texts outlive the test. The texts must be loaded before the run, since the tests compare the
// captions with them. The result of qExec becomes the exit code, which is 0 only if nothing
// failed.
int main(int argc, char** argv) {
  nelva::test::IsolatedSettings settings;
  QApplication app(argc, argv);
  MapLoader texts;
  texts.init("en", nelva::test::programFolder());
  TestVxExpPanel test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_vxexppanel.moc"
