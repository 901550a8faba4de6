// What every test of the application shares.
//
// NELVA_TEST_MAIN(TestClass) is the main of a QtTest program: before Qt
// starts it points the settings at a temporary folder (XDG_CONFIG_HOME and
// QSettings::setPath), so no test reads or writes the user's own, picks
// the offscreen platform unless one is set, keeps windows on a display off
// GL and leaves a desktop's Qt settings out; then it runs the test class
// with a QApplication.
// NELVA_TEST_MAIN_APPLESS does the same for a test that makes its own
// QApplication (exe_main does).
//
// LibraryFolder assembles a folder of libraries and programs for the
// start-up tests.
//
// programFolder is the folder of the built program (its language files).
//
// saveTestShot leaves a picture of a widget in the folder named by the
// test-only variable NELVA_TEST_SHOTS, for a person to look at.
#ifndef NELVA_TESTS_APP_NELVA_TEST_H
#define NELVA_TESTS_APP_NELVA_TEST_H

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace nelva::test {

class IsolatedSettings {
 public:
  IsolatedSettings() {
    qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application paints with QPainter only.  On a display Qt would
    // still make every window through the machine's GL driver, whose own
    // allocations then decide whether a test passes; the programs a test
    // starts inherit the choice.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    // A desktop's own Qt settings would change the fonts, sizes and plugins
    // that the tests measure and draw with.
    for (const char* desktop :
         {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_FONT_DPI", "QT_SCALE_FACTOR",
          "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
          "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_DEVICE_PIXEL_RATIO"})
      qunsetenv(desktop);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
  }
  QString path() const { return folder_.path(); }

 private:
  QTemporaryDir folder_;
};

// A temporary folder of symbolic links and copies.
class LibraryFolder {
 public:
  QString path() const { return folder_.path(); }
  QString file(const QString& name) const { return folder_.filePath(name); }
  bool link(const QString& name, const QString& target) const {
    return QFile::link(target, file(name));
  }
  bool copy(const QString& name, const QString& source) const {
    return QFile::copy(source, file(name));
  }

 private:
  QTemporaryDir folder_;
};

// The folder of the built program, where its language files lie.
inline QString programFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

// Saves the widget as <name>.png in $NELVA_TEST_SHOTS; true when the
// variable is unset (nothing to do) or the picture was written.
inline bool saveTestShot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("NELVA_TEST_SHOTS");
  if (folder.isEmpty()) return true;
  return QDir().mkpath(folder) && widget.grab().save(QDir(folder).filePath(name + ".png"));
}

}  // namespace nelva::test

#define NELVA_TEST_MAIN(TestClass)                 \
  int main(int argc, char** argv) {                \
    nelva::test::IsolatedSettings settings;        \
    QApplication app(argc, argv);                  \
    TestClass test;                                \
    return QTest::qExec(&test, argc, argv);        \
  }

#define NELVA_TEST_MAIN_APPLESS(TestClass)         \
  int main(int argc, char** argv) {                \
    nelva::test::IsolatedSettings settings;        \
    TestClass test;                                \
    return QTest::qExec(&test, argc, argv);        \
  }

#endif  // NELVA_TESTS_APP_NELVA_TEST_H
