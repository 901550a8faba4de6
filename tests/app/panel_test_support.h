// What the tests of the small setting panels share: the panel's controls by
// object name, a click on a button, a log of the panel's signals in the
// order they came, and a panel built on a stand-in dock.
#ifndef NELVA_TESTS_APP_PANEL_TEST_SUPPORT_H
#define NELVA_TESTS_APP_PANEL_TEST_SUPPORT_H

#include <QAbstractButton>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include <QtTest>

namespace nelva::test {

// The control of the panel with that object name, or null.
template <typename Control>
Control* control(const QWidget& panel, const char* name) {
  return panel.findChild<Control*>(QLatin1String(name));
}

// The control of the panel with that object name; a missing one ends the
// test program with its name rather than a null dereference later.
template <typename Control>
Control* requireControl(const QWidget& panel, const char* name) {
  Control* found = control<Control>(panel, name);
  if (!found) qFatal("no control %s", name);
  return found;
}

// A left click on a check box, radio or push button: near its left edge,
// where the indicator is, since a check box or radio stretched by its
// layout takes clicks on its indicator and text only.
inline void clickButton(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

// Emissions written as "name(arg, arg)", in the order they came.
class SignalLog {
 public:
  // Records each emission of `signal` of `sender` as `name` with its
  // arguments.
  template <typename Sender, typename... Args>
  void watch(Sender* sender, void (Sender::*signal)(Args...), const char* name) {
    QObject::connect(sender, signal, &context_, [this, name](Args... args) {
      QStringList texts;
      (void)(texts << ... << text(args));
      lines << QLatin1String(name) + QLatin1Char('(') + texts.join(QStringLiteral(", ")) +
                   QLatin1Char(')');
    });
  }
  // Everything logged so far, then an empty log.
  QStringList take() {
    QStringList taken = lines;
    lines.clear();
    return taken;
  }

  QStringList lines;

 private:
  static QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
  static QString text(int value) { return QString::number(value); }
  static QString text(float value) { return QString::number(double(value), 'g', 7); }

  QObject context_;
};

// A panel built as the dock builds it, with a stand-in dock as the parent
// of its title bar, shown at the dock's width of 320 pixels.
template <typename Panel>
struct PanelOnDock {
  PanelOnDock() : dock(std::make_unique<QWidget>()), panel(std::make_unique<Panel>(dock.get())) {}
  void show() {
    panel->setFixedWidth(320);
    panel->show();
  }
  std::unique_ptr<QWidget> dock;
  std::unique_ptr<Panel> panel;
};

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_PANEL_TEST_SUPPORT_H
