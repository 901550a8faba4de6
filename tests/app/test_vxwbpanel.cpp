// The white-balance panels: which operations of the interface each panel
// acts on, the values and labels at construction, the setters and the
// signals they cause, the automatic box, the mode buttons of the gain
// panels and the collapse signal.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <functional>
#include <memory>

#include "nelva_test.h"
#include "panels/vxwbpanel.h"
#include "shell/maploader.h"
#include "text_fit.h"

namespace {

// The values also index the kindNames arrays of the data functions below, so the order here and
// there has to stay the same.
enum Kind { kTemp, kAuto, kGains, kGainsWithModes, kRegion };

// Callers declare the dock before the panel, so the panel is destroyed first and the dock is still
// valid for as long as the panel exists.
std::unique_ptr<VxWBPanel> makePanel(Kind kind, QWidget* dock) {
  switch (kind) {
    case kTemp:
      return std::make_unique<VxTWBPanel>(dock);
    case kAuto:
      return std::make_unique<VxAWBPanel>(dock);
    case kGains:
      return std::make_unique<VxRGBWBPanel>(dock, false);
    case kGainsWithModes:
      return std::make_unique<VxRGBWBPanel>(dock, true);
    case kRegion:
      return std::make_unique<VxROIWBPanel>(dock);
  }
  // Reached only with a value outside the enum; the switch handles each enumerator.
  return nullptr;
}

// The panel's named controls as "<class>:<name>".
QStringList controlNames(VxWBPanel& panel, const std::function<bool(QWidget*)>& keep) {
  // Names beginning with "qt_" are skipped because Qt gives them to its own inner widgets. What
  // remains are the controls the panel named itself, hidden ones included, unless keep() rejects
  // them.
  QStringList names;
  for (QWidget* widget : panel.findChildren<QWidget*>())
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_") &&
        keep(widget))
      names << QString::fromLatin1(widget->metaObject()->className()) + ":" +
                   widget->objectName();
  // findChildren() follows the order of construction, so sorting keeps the comparisons independent
  // of the layout. Expected lists go through sorted() for the same reason.
  names.sort();
  return names;
}

// Works on its own copy, so the tables can list controls in reading order.
QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

// Controls carry their text key as object name. The result is null when the panel has no such
// slider.
QSlider* slider(VxWBPanel& panel, const char* key) {
  return panel.findChild<QSlider*>(QString::fromLatin1(key));
}

QString valueText(VxWBPanel& panel, const char* key) {
  // A row's value label is named after its slider plus "/value". If it is missing, the text
  // "(none)" makes the comparison fail instead of letting the test crash on a null pointer.
  QLabel* label = panel.findChild<QLabel*>(QString::fromLatin1(key) + "/value");
  return label ? label->text() : QStringLiteral("(none)");
}

template <class Widget>
Widget* named(VxWBPanel& panel, const char* key) {
  // The class is part of the search, which matters because a slider and its label share a key,
  // such as ids_red.
  return panel.findChild<Widget*>(QString::fromLatin1(key));
}

using Operation = std::function<void(VxWBPanel&)>;

const QMap<QString, std::function<void(VxWBPanel&, bool)>>& enableOperations() {
  // Built once, on first use. The operations are called through the base class, so each can be
  // tried on each panel, including panels on which it should do nothing. QMap keeps its keys
  // sorted, which gives the rows a fixed order.
  static const QMap<QString, std::function<void(VxWBPanel&, bool)>> operations = {
      {"enableTemp", [](VxWBPanel& p, bool on) { p.enableTemp(on); }},
      {"enableTint", [](VxWBPanel& p, bool on) { p.enableTint(on); }},
      {"enableAWB", [](VxWBPanel& p, bool on) { p.enableAWB(on); }},
      {"enableBtns", [](VxWBPanel& p, bool on) { p.enableBtns(on); }},
      {"enableBtnPush", [](VxWBPanel& p, bool on) { p.enableBtnPush(on); }},
      {"enableBtnDft", [](VxWBPanel& p, bool on) { p.enableBtnDft(on); }},
      {"enableWBR", [](VxWBPanel& p, bool on) { p.enableWBR(on); }},
      {"enableWBG", [](VxWBPanel& p, bool on) { p.enableWBG(on); }},
      {"enableWBB", [](VxWBPanel& p, bool on) { p.enableWBB(on); }},
      {"enableWBMode", [](VxWBPanel& p, bool on) { p.enableWBMode(on); }},
  };
  return operations;
}

const QMap<QString, std::function<void(VxWBPanel&, unsigned)>>& valueOperations() {
  // The zeros for minimum and maximum ask the setter to keep the slider's range, as the row
  // "temperature, range kept" shows, so only the value can change here.
  static const QMap<QString, std::function<void(VxWBPanel&, unsigned)>> operations = {
      {"setTempValue", [](VxWBPanel& p, unsigned v) { p.setTempValue(v, 0, 0); }},
      {"setTintValue", [](VxWBPanel& p, unsigned v) { p.setTintValue(v, 0, 0); }},
      {"setWBRValue", [](VxWBPanel& p, unsigned v) { p.setWBRValue(v, 0, 0); }},
      {"setWBGValue", [](VxWBPanel& p, unsigned v) { p.setWBGValue(v, 0, 0); }},
      {"setWBBValue", [](VxWBPanel& p, unsigned v) { p.setWBBValue(v, 0, 0); }},
  };
  return operations;
}

}  // namespace

// Lets Kind travel through QVariant, which addColumn() and QFETCH rely on. The macro specialises a
// Qt template and so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestVxWBPanel : public QObject {
  Q_OBJECT

 private slots:
  // The panels take their texts while they are constructed, so the loader has to be filled before
  // the first one is made.
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void eachPanelAnswersTheInterface_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("autoWB");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("region");
    // The gain panels start in the global mode; the region panel with no
    // mode chosen.
    QTest::newRow("temperature") << kTemp << false << true << true;
    QTest::newRow("automatic") << kAuto << false << true << true;
    QTest::newRow("gains") << kGains << false << false << true;
    QTest::newRow("gains with modes") << kGainsWithModes << false << false << true;
    QTest::newRow("region") << kRegion << false << false << false;
  }
  void eachPanelAnswersTheInterface() {
    QFETCH(Kind, kind);
    QFETCH(bool, autoWB);
    QFETCH(bool, manual);
    QFETCH(bool, region);
    QWidget dock;
    auto panel = makePanel(kind, &dock);
    QCOMPARE(panel->isAutoWB(), autoWB);
    QCOMPARE(panel->isManual(), manual);
    QCOMPARE(panel->isROi(), region);
    QCOMPARE(panel->iconPath, QStringLiteral(":/images/wb.png"));
    QCOMPARE(panel->title, MapLoader::text("ids_whitebalance"));
  }

  void eachEnableOperationActsOnItsControls_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("disabled");
    const QStringList temp{"QSlider:IDD_CAMERAWB.tem"};
    const QStringList gainRows[3] = {{"QSlider:ids_red"}, {"QSlider:ids_green"},
                                     {"QSlider:ids_blue"}};
    const QStringList both{"QPushButton:ids_defaults", "QPushButton:ids_whitebalance"};
    // Lists only the operations a panel reacts to. A missing entry means that the call must leave
    // all its controls alone: enableBtnPush, for example, does nothing on the temperature panel
    // even though the button is there.
    const QMap<Kind, QMap<QString, QStringList>> acting = {
        {kTemp,
         {{"enableTemp", temp}, {"enableTint", {"QSlider:IDD_CAMERAWB.tint"}}, {"enableBtns", both}}},
        {kAuto,
         {{"enableTemp", temp},
          {"enableAWB", {"QCheckBox:ids_auto"}},
          {"enableBtns", {"QPushButton:ids_defaults"}}}},
        {kGains,
         {{"enableBtns", both},
          {"enableBtnPush", {"QPushButton:ids_whitebalance"}},
          {"enableBtnDft", {"QPushButton:ids_defaults"}},
          {"enableWBR", gainRows[0]},
          {"enableWBG", gainRows[1]},
          {"enableWBB", gainRows[2]},
          {"enableWBMode",
           {"QRadioButton:IDD_CAMERAWB.gl", "QRadioButton:IDD_CAMERAWB.m",
            "QRadioButton:IDD_CAMERAWB.roi"}}}},
        {kRegion,
         {{"enableBtnDft", {"QPushButton:ids_defaults"}},
          {"enableWBR", gainRows[0]},
          {"enableWBG", gainRows[1]},
          {"enableWBB", gainRows[2]},
          {"enableWBMode",
           {"QRadioButton:ids_glauto", "QRadioButton:ids_mau", "QRadioButton:ids_roi"}}}},
    };
    const char* kindNames[] = {"temperature", "automatic", "gains", "gains with modes", "region"};
    for (Kind kind : {kTemp, kAuto, kGains, kGainsWithModes, kRegion}) {
      // Both forms of the gain panel own the same controls, so they share one table.
      const auto& table = acting.value(kind == kGainsWithModes ? kGains : kind);
      // Each of the 5 panels meets each of the 10 operations, which makes 50 rows. For an
      // operation missing from the table value() gives an empty list, the expectation that nothing
      // gets disabled.
      for (const QString& operation : enableOperations().keys())
        QTest::newRow(qPrintable(QString("%1 %2").arg(kindNames[kind], operation)))
            << kind << operation << sorted(table.value(operation));
    }
  }
  void eachEnableOperationActsOnItsControls() {
    QFETCH(Kind, kind);
    QFETCH(QString, operation);
    QFETCH(QStringList, disabled);
    QWidget dock;
    auto panel = makePanel(kind, &dock);
    // Some controls start disabled, such as the automatic box, and would show up in the result.
    // After this line a disabled control can only come from the operation under test.
    for (QWidget* widget : panel->findChildren<QWidget*>()) widget->setEnabled(true);
    enableOperations()[operation](*panel, false);
    // The comparison is exact, so an operation that disables one control too many fails as well.
    // Labels aren't in the table and have to stay enabled.
    QCOMPARE(controlNames(*panel, [](QWidget* w) { return !w->isEnabled(); }), disabled);
  }

  void eachValueSetterMovesItsSlider_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("moved");
    const QMap<QString, QString> temperature = {{"setTempValue", "IDD_CAMERAWB.tem"},
                                                {"setTintValue", "IDD_CAMERAWB.tint"}};
    const QMap<QString, QString> gains = {
        {"setWBRValue", "ids_red"}, {"setWBGValue", "ids_green"}, {"setWBBValue", "ids_blue"}};
    // A setter without an entry for a panel gets an empty name in its row, which means that no
    // slider may move.
    const QMap<Kind, QMap<QString, QString>> acting = {
        {kTemp, temperature},
        {kAuto, {{"setTempValue", "IDD_CAMERAWB.tem"}}},
        {kGains, gains},
        {kGainsWithModes, gains},
        {kRegion, gains}};
    const char* kindNames[] = {"temperature", "automatic", "gains", "gains with modes", "region"};
    for (Kind kind : acting.keys())
      for (const QString& operation : valueOperations().keys())
        QTest::newRow(qPrintable(QString("%1 %2").arg(kindNames[kind], operation)))
            << kind << operation << acting[kind].value(operation);
  }
  void eachValueSetterMovesItsSlider() {
    QFETCH(Kind, kind);
    QFETCH(QString, operation);
    QFETCH(QString, moved);
    QWidget dock;
    auto panel = makePanel(kind, &dock);
    QMap<QString, int> before;
    // All sliders are recorded, not just the expected one, so that a setter reaching the wrong row
    // is noticed.
    for (QSlider* s : panel->findChildren<QSlider*>()) before[s->objectName()] = s->value();
    // 2400 lies in the temperature and tint ranges, 7 in the gains'.
    valueOperations()[operation](*panel, operation.startsWith("setWB") ? 7 : 2400);
    // Neither test value equals a start value (6503, 1000, -101, -112, -95), so a slider that was
    // set always appears as changed.
    QStringList changed;
    for (QSlider* s : panel->findChildren<QSlider*>())
      if (s->value() != before[s->objectName()]) changed << s->objectName();
    // An empty name has to become an empty list here; a list holding one empty string would never
    // match.
    QCOMPARE(changed, moved.isEmpty() ? QStringList() : QStringList{moved});
  }

  void constructionShowsTheStartValues_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("temperature") << kTemp << "IDD_CAMERAWB.tem" << 2000 << 15000 << 6503;
    QTest::newRow("tint") << kTemp << "IDD_CAMERAWB.tint" << 200 << 2500 << 1000;
    QTest::newRow("automatic temperature") << kAuto << "IDD_CAMERAWB.tem" << 2000 << 15000 << 6503;
    // All the gain panels begin with the same three values, so they are checked against the same
    // numbers.
    for (Kind kind : {kGains, kGainsWithModes, kRegion}) {
      const QByteArray name = kind == kRegion ? "region " : kind == kGains ? "gains " : "modes ";
      QTest::newRow(name + "red") << kind << "ids_red" << -127 << 127 << -101;
      QTest::newRow(name + "green") << kind << "ids_green" << -127 << 127 << -112;
      QTest::newRow(name + "blue") << kind << "ids_blue" << -127 << 127 << -95;
    }
  }
  void constructionShowsTheStartValues() {
    QFETCH(Kind, kind);
    QFETCH(QString, key);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QWidget dock;
    auto panel = makePanel(kind, &dock);
    QSlider* s = slider(*panel, qPrintable(key));
    QVERIFY(s);
    QCOMPARE(s->orientation(), Qt::Horizontal);
    QCOMPARE(s->maximumHeight(), 16);
    QCOMPARE(s->minimum(), minimum);
    QCOMPARE(s->maximum(), maximum);
    QCOMPARE(s->value(), value);
    // The label has to show the start value without a signal having come from outside first.
    QCOMPARE(valueText(*panel, qPrintable(key)), QString::number(value));
  }

  void settersMoveTheSliderWithSignalAndLabel_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("arguments");  // value, minimum, maximum
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    // A minimum and maximum of 0 leave the range as it was, 2000 to 15000.
    QTest::newRow("temperature, range kept")
        << kTemp << "IDD_CAMERAWB.tem" << QList<int>{5000, 0, 0} << 5000 << 2000 << 15000;
    // 3000 lies above the range and ends at 2500; the signal and the label have to report 2500 and
    // not the number asked for.
    QTest::newRow("tint clamped")
        << kTemp << "IDD_CAMERAWB.tint" << QList<int>{3000, 200, 2500} << 2500 << 200 << 2500;
    // The start value 6503 lies inside 2500 to 10000, so the new range moves nothing by itself and
    // the one expected signal comes from setting 2500.
    QTest::newRow("new temperature range")
        << kAuto << "IDD_CAMERAWB.tem" << QList<int>{2500, 2500, 10000} << 2500 << 2500 << 10000;
    // The gains go below zero, so -200 has to stop at -127. Read as an unsigned number it would be
    // huge and end at the upper limit.
    QTest::newRow("red clamped, signed")
        << kGains << "ids_red" << QList<int>{-200, 0, 0} << -127 << -127 << 127;
    QTest::newRow("green in a new range")
        << kRegion << "ids_green" << QList<int>{-3, -120, 50} << -3 << -120 << 50;
    // The panel with mode buttons hides its green row, yet the setter still has to keep the slider
    // and label correct.
    QTest::newRow("hidden green row")
        << kGainsWithModes << "ids_green" << QList<int>{40, 0, 0} << 40 << -127 << 127;
  }
  void settersMoveTheSliderWithSignalAndLabel() {
    QFETCH(Kind, kind);
    QFETCH(QString, key);
    QFETCH(QList<int>, arguments);
    QFETCH(int, expected);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QWidget dock;
    auto panel = makePanel(kind, &dock);
    // Pairs each slider with its signal and setter. The SIGNAL() strings let different signals
    // share one map type. There is no entry for ids_blue, and a row with a key missing here would
    // get a null signal and an empty function, so new rows need a new entry as well.
    const QMap<QString, QPair<const char*, Operation>> byKey = {
        {"IDD_CAMERAWB.tem",
         {SIGNAL(valueWBTempChanged(int)),
          [&](VxWBPanel& p) { p.setTempValue(arguments[0], arguments[1], arguments[2]); }}},
        {"IDD_CAMERAWB.tint",
         {SIGNAL(valueWBTintChanged(int)),
          [&](VxWBPanel& p) { p.setTintValue(arguments[0], arguments[1], arguments[2]); }}},
        {"ids_red",
         {SIGNAL(valueWBRChanged(int)),
          [&](VxWBPanel& p) { p.setWBRValue(arguments[0], arguments[1], arguments[2]); }}},
        {"ids_green",
         {SIGNAL(valueWBGChanged(int)),
          [&](VxWBPanel& p) { p.setWBGValue(arguments[0], arguments[1], arguments[2]); }}},
    };
    // The spy is attached after construction, so signals sent while the panel was being built are
    // not counted.
    QSignalSpy spy(panel.get(), byKey[key].first);
    byKey[key].second(*panel);
    QSlider* s = slider(*panel, qPrintable(key));
    QCOMPARE(s->value(), expected);
    QCOMPARE(s->minimum(), minimum);
    QCOMPARE(s->maximum(), maximum);
    QCOMPARE(valueText(*panel, qPrintable(key)), QString::number(expected));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), expected);
    // The value the slider already has is no change.
    byKey[key].second(*panel);
    QCOMPARE(spy.size(), 1);
  }

  void slidersForwardPressAndRelease() {
    QWidget dock;
    for (Kind kind : {kTemp, kAuto, kGains, kRegion}) {
      auto panel = makePanel(kind, &dock);
      QSignalSpy pressed(panel.get(), &VxWBPanel::sliderPressed);
      QSignalSpy released(panel.get(), &VxWBPanel::sliderReleased);
      const QList<QSlider*> sliders = panel->findChildren<QSlider*>();
      for (QSlider* s : sliders) {
        // The sliders' signals are emitted directly, so no mouse has to be simulated. The panel
        // only needs to pass them on.
        emit s->sliderPressed();
        emit s->sliderReleased();
      }
      // One signal per slider shows that each row is connected, and connected only once.
      QCOMPARE(pressed.size(), sliders.size());
      QCOMPARE(released.size(), sliders.size());
    }
  }

  void buttonsSignalClicksOnly() {
    QWidget dock;
    VxTWBPanel panel(&dock);
    QSignalSpy wb(&panel, &VxWBPanel::clickedWB);
    QSignalSpy defaults(&panel, &VxWBPanel::clickedWBDft);
    named<QPushButton>(panel, "ids_whitebalance")->click();
    named<QPushButton>(panel, "ids_defaults")->click();
    QCOMPARE(wb.size(), 1);
    // The argument is the button's checked state, which is false for a button that can't be
    // checked.
    QCOMPARE(wb.at(0).at(0).toBool(), false);
    QCOMPARE(defaults.size(), 1);
    panel.enableBtns(false);
    QVERIFY(!named<QPushButton>(panel, "ids_whitebalance")->isEnabled());
  }

  void theAutomaticBoxFollowsTheMode() {
    QWidget dock;
    VxAWBPanel panel(&dock);
    QCheckBox* box = named<QCheckBox>(panel, "ids_auto");
    // The box starts off and disabled, so it can't be clicked until enableAWB(true) is called.
    QVERIFY(!box->isChecked() && !box->isEnabled());
    QSlider* temp = slider(panel, "IDD_CAMERAWB.tem");
    QSignalSpy spy(&panel, &VxWBPanel::stateAutoWBChanged);
    // Switching the automatic mode on from code also signals, and it takes the temperature slider
    // away from the user.
    panel.setAutoWB(1);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QVERIFY(panel.isAutoWB() && !temp->isEnabled());
    panel.setAutoWB(0);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 0);
    QVERIFY(!panel.isAutoWB() && temp->isEnabled());
    // Any value other than 0 tried here counts as on. The signal reports the box's state, so 2
    // arrives as 1.
    panel.setAutoWB(2);
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(2).at(0).toInt(), 1);
    QVERIFY(panel.isAutoWB() && !temp->isEnabled());
    // A user click reports the state and changes nothing else.
    panel.enableAWB(true);
    box->click();
    QCOMPARE(spy.size(), 4);
    QCOMPARE(spy.at(3).at(0).toInt(), 0);
    // Only setAutoWB() switches the slider: after the click the box is off and the slider is still
    // disabled.
    QVERIFY(!temp->isEnabled());
  }

  void theModeFlagChoosesTheShownRows_data() {
    QTest::addColumn<bool>("modeButtons");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("without mode buttons")
        << false
        << sorted({"QSlider:ids_red", "QSlider:ids_green", "QSlider:ids_blue",
                   "QLabel:ids_red", "QLabel:ids_green", "QLabel:ids_blue", "QLabel:ids_red/value",
                   "QLabel:ids_green/value", "QLabel:ids_blue/value", "QPushButton:ids_defaults",
                   "QPushButton:ids_whitebalance"});
    // With mode buttons the green row is left out, and the region button exists but isn't shown.
    QTest::newRow("with mode buttons")
        << true
        << sorted({"QSlider:ids_red", "QSlider:ids_blue", "QLabel:ids_red", "QLabel:ids_blue",
                   "QLabel:ids_red/value", "QLabel:ids_blue/value", "QPushButton:ids_defaults",
                   "QPushButton:ids_whitebalance", "QRadioButton:IDD_CAMERAWB.gl",
                   "QRadioButton:IDD_CAMERAWB.m"});
  }
  void theModeFlagChoosesTheShownRows() {
    QFETCH(bool, modeButtons);
    QFETCH(QStringList, shown);
    QWidget dock;
    VxRGBWBPanel panel(&dock, modeButtons);
    QCOMPARE(panel.hasModeButtons(), modeButtons);
    // isVisibleTo() tells what would be visible if the panel were shown, so the dock doesn't have
    // to appear on the screen.
    QCOMPARE(controlNames(panel, [&](QWidget* w) { return w->isVisibleTo(&panel); }), shown);
  }

  void modeClicksReportTheModeAndChangeNothing() {
    QWidget dock;
    VxRGBWBPanel panel(&dock, true);
    panel.show();
    QSignalSpy spy(&panel, &VxWBPanel::wbMode);
    QSlider* red = slider(panel, "ids_red");
    // In the global mode the panel refuses to enable a gain slider, so this call has no effect.
    panel.enableWBR(true);
    QVERIFY(!red->isEnabled());  // global mode
    // The global mode is already chosen at the start, so manual is clicked first and both clicks
    // change the choice.
    named<QRadioButton>(panel, "IDD_CAMERAWB.m")->click();
    named<QRadioButton>(panel, "IDD_CAMERAWB.gl")->click();
    QCOMPARE(spy.size(), 2);
    // Manual is reported as 0 and global as 1, the codes of the mode signal; setWBMode() takes 0
    // for manual as well.
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    QCOMPARE(spy.at(1).at(0).toInt(), 1);
    QVERIFY(!red->isEnabled());
  }

  void setWBModeChoosesTheButtonSilently() {
    QWidget dock;
    VxRGBWBPanel panel(&dock, true);
    QSignalSpy spy(&panel, &VxWBPanel::wbMode);
    QPushButton* push = named<QPushButton>(panel, "ids_whitebalance");
    QSlider* red = slider(panel, "ids_red");
    // Mode 2 selects the region button even though it is hidden in this panel.
    panel.setWBMode(2);
    QVERIFY(named<QRadioButton>(panel, "IDD_CAMERAWB.roi")->isChecked());
    // Whether the white-balance button may be enabled depends on the mode: allowed with the region
    // mode, refused with the manual one below. The gain sliders are enabled in the manual mode.
    panel.enableBtnPush(true);
    QVERIFY(push->isEnabled());
    panel.setWBMode(0);
    QVERIFY(panel.isManual());
    panel.enableBtnPush(true);
    QVERIFY(!push->isEnabled());
    panel.enableWBR(true);
    QVERIFY(red->isEnabled());
    // 3 is no mode of this panel, so the call is ignored and manual stays chosen.
    panel.setWBMode(3);
    QVERIFY(panel.isManual());
    QCOMPARE(spy.size(), 0);

    VxRGBWBPanel plain(&dock, false);
    // Disabled first, so that the next call has something to change. Without mode buttons the
    // chosen mode doesn't block the sliders, although the global button is the one checked.
    plain.enableWBR(false);
    plain.enableWBR(true);
    QVERIFY(slider(plain, "ids_red")->isEnabled());  // global mode checked
    plain.enableBtnPush(true);
    QVERIFY(named<QPushButton>(plain, "ids_whitebalance")->isEnabled());
  }

  void theRegionPanelAppliesItsModes() {
    QWidget dock;
    VxROIWBPanel panel(&dock);
    panel.show();
    QVERIFY(!panel.isManual() && !panel.isROi());
    for (const char* key : {"ids_glauto", "ids_mau", "ids_roi"})
      QVERIFY(!named<QRadioButton>(panel, key)->isChecked());
    QSignalSpy spy(&panel, &VxWBPanel::stateAutoWBChanged);
    const QList<QSlider*> gains = {slider(panel, "ids_red"), slider(panel, "ids_green"),
                                   slider(panel, "ids_blue")};
    // Mode 2 is the region mode: its button gets checked and the gains are disabled. The call
    // comes from code, so no signal goes out.
    panel.setAutoWB(2);
    QVERIFY(panel.isROi() && !panel.isManual());
    for (QSlider* s : gains) QVERIFY(!s->isEnabled());
    QCOMPARE(spy.size(), 0);
    // 3 chooses the global automatic button here, while the gain panel's setWBMode() ignores the
    // same number.
    panel.setAutoWB(3);
    QVERIFY(named<QRadioButton>(panel, "ids_glauto")->isChecked() && !panel.isROi());
    // Here a click applies the mode at once, unlike in the gain panels: the sliders are enabled
    // and the signal reports 0 for manual.
    named<QRadioButton>(panel, "ids_mau")->click();
    QVERIFY(panel.isManual());
    for (QSlider* s : gains) QVERIFY(s->isEnabled());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    // The region button's click disables the gains again and reports 2, the number setAutoWB()
    // takes for this mode.
    named<QRadioButton>(panel, "ids_roi")->click();
    QCOMPARE(spy.at(1).at(0).toInt(), 2);
    for (QSlider* s : gains) QVERIFY(!s->isEnabled());
  }

  void eachPanelShowsItsTextsWholeAtTheDockWidth_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("temperature") << kTemp;
    QTest::newRow("automatic") << kAuto;
    QTest::newRow("gains") << kGains;
    QTest::newRow("gains with modes") << kGainsWithModes;
    QTest::newRow("region") << kRegion;
  }
  void eachPanelShowsItsTextsWholeAtTheDockWidth() {
    QFETCH(Kind, kind);
    QWidget dock;
    auto panel = makePanel(kind, &dock);
    // Fixing the width at 320 forces the layout to fit the texts into that space; otherwise the
    // panel could grow until they fit.
    panel->setFixedWidth(320);
    const QStringList cut = nelva::test::cutTexts(*panel);
    // The cut texts are joined into the failure message, so a failing row names the labels that
    // need more room.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }

  void collapsingSignalsTheWhiteBalanceCode() {
    QWidget dock;
    for (Kind kind : {kTemp, kAuto, kGains, kRegion}) {
      auto panel = makePanel(kind, &dock);
      QSignalSpy spy(panel.get(), &VxWBPanel::wbPanelHideStatusChanged);
      // Called twice to collapse the panel and open it again. Both directions have to signal, and
      // both carry the code 2, so the signal doesn't tell which way the panel went.
      panel->changePanelStatus();
      panel->changePanelStatus();
      QCOMPARE(spy.size(), 2);
      QCOMPARE(spy.at(0).at(0).toInt(), 2);
      QCOMPARE(spy.at(1).at(0).toInt(), 2);
    }
  }

 private:
  // Kept for the whole run, because the panels of all the tests take their texts from it.
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxWBPanel)
#include "test_vxwbpanel.moc"
