// The nelva program itself, copied into a folder with some of its
// libraries: whatever is missing or broken, it ends at once with exit code
// 255 and shows no window (it never reaches its event loop, where it would
// wait); it links neither library.
#include <QProcess>

#include "nelva_test.h"
#include "sanitizer_options.h"

using nelva::test::LibraryFolder;

namespace {

const QString kNelva = QStringLiteral(NELVA_PATH);
const QString kZecam = QStringLiteral(ZECAM_LIBRARY_PATH);
const QString kZenam = QStringLiteral(ZENAM_LIBRARY_PATH);

QString Fake(const char* variant) {
  return QStringLiteral(FAKE_VEXOCAM_DIR "/%1/libzecam.so").arg(QString::fromUtf8(variant));
}

struct Run {
  bool finished = false;
  int exitCode = -1;
  QString loaderLog;  // the dynamic loader's record of the libraries it loaded
};

// Runs a copy of nelva in a folder with the given libraries.
Run RunNelva(const QString& vexocam, const QString& vexonam) {
  LibraryFolder folder;
  Run run;
  if (!folder.copy("nelva", kNelva)) return run;
  if (!vexocam.isEmpty()) folder.link("libzecam.so", vexocam);
  if (!vexonam.isEmpty()) folder.link("libzenam.so", vexonam);
  QFile suppressions(folder.file("lsan.supp"));
  suppressions.open(QIODevice::WriteOnly);
  suppressions.write(NELVA_TEST_LSAN_SUPPRESSIONS);
  suppressions.close();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", folder.path());
  environment.insert("LD_DEBUG", "libs");
  environment.insert("ASAN_OPTIONS", NELVA_TEST_ASAN_OPTIONS);
  environment.insert("LSAN_OPTIONS", "suppressions=" + folder.file("lsan.supp"));
  QProcess nelva;
  nelva.setProcessEnvironment(environment);
  nelva.start(folder.file("nelva"), QStringList());
  // A program that showed its window would run on: give up after a minute.
  run.finished = nelva.waitForFinished(60000);
  if (!run.finished) {
    nelva.kill();
    nelva.waitForFinished();
  }
  run.exitCode = nelva.exitCode();
  run.loaderLog = QString::fromLocal8Bit(nelva.readAllStandardError());
  return run;
}

bool Loaded(const Run& run, const QString& library) {
  return run.loaderLog.contains(QRegularExpression("calling init: \\S*/" + library + "\\b"));
}

}  // namespace

class TestNelvaProgram : public QObject {
  Q_OBJECT

 private slots:
  void endsAtOnceWithoutAUsableLibrary_data() {
    QTest::addColumn<QString>("vexocam");
    QTest::addColumn<QString>("vexonam");
    QTest::addColumn<bool>("networkLibraryLoaded");
    QTest::newRow("no libraries") << QString() << QString() << false;
    QTest::newRow("without libzecam.so") << QString() << kZenam << false;
    QTest::newRow("without libzenam.so") << kZecam << QString() << false;
    QTest::newRow("libzecam.so without DllPrefix") << Fake("noprefix") << kZenam << false;
    QTest::newRow("libzecam.so with a 300-character prefix") << Fake("longprefix") << kZenam
                                                             << false;
    QTest::newRow("libzecam.so without Zecam_Snap") << Fake("nosnap") << kZenam << true;
  }
  void endsAtOnceWithoutAUsableLibrary() {
    QFETCH(QString, vexocam);
    QFETCH(QString, vexonam);
    QFETCH(bool, networkLibraryLoaded);
    const Run run = RunNelva(vexocam, vexonam);
    QVERIFY2(run.finished, "nelva did not end");
    QCOMPARE(run.exitCode, 255);
    QCOMPARE(Loaded(run, "libzecam.so"), !vexocam.isEmpty());
    QCOMPARE(Loaded(run, "libzenam.so"), networkLibraryLoaded);
  }

  void linksNeitherLibrary() {
    QProcess readelf;
    readelf.start("readelf", {"-d", kNelva});
    QVERIFY(readelf.waitForFinished(60000));
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    QVERIFY2(dynamic.contains("NEEDED"), "readelf read no dynamic section");
    QVERIFY(dynamic.contains("libQt5Widgets"));
    QVERIFY(!dynamic.contains("libzecam"));
    QVERIFY(!dynamic.contains("libzenam"));
  }
};

NELVA_TEST_MAIN(TestNelvaProgram)
#include "test_nelva_program.moc"
