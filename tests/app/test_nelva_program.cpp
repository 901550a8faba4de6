// The nelva program itself, copied into a folder with some of its
// libraries: whatever is missing or broken, it ends at once with exit code
// 255 and shows no window (it never reaches its event loop, where it would
// wait); it links neither library.  With every library, and a hostile file
// where it reads at start-up (a FIFO, a device, a folder, a language file
// nested 30,000 levels deep), it reaches its window all the same, with the
// English texts where its language file is refused, and leaves the file as
// it was.
#include <sys/stat.h>

#include <QProcess>

#include "nelva_test.h"
#include "sanitizer_options.h"

using nelva::test::LibraryFolder;

namespace {

// Made in place of a library to link: a FIFO.
const QString kFifo = QStringLiteral("(a FIFO)");

const QString kNelva = QStringLiteral(NELVA_PATH);
const QString kZecam = QStringLiteral(ZECAM_LIBRARY_PATH);
const QString kZenam = QStringLiteral(ZENAM_LIBRARY_PATH);
const QString kNelvaOnce = QStringLiteral(NELVA_ONCE_PATH);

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
  for (const auto& [name, library] :
       {std::pair{"libzecam.so", vexocam}, {"libzenam.so", vexonam}}) {
    if (library == kFifo)
      mkfifo(QFile::encodeName(folder.file(name)).constData(), 0600);
    else if (!library.isEmpty())
      folder.link(name, library);
  }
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

// What lies at a path, links followed.
QString KindOf(const QString& path) {
  struct stat status;
  if (stat(QFile::encodeName(path).constData(), &status) != 0) return "nothing";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
  if (S_ISDIR(status.st_mode)) return "a folder";
  return S_ISREG(status.st_mode) ? "a file" : "something else";
}

bool WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A settings file choosing German, of as many lines or bytes as a kind
// says: "lines" one line more than a settings file may hold, "bytes" one
// byte more, "bounds" as many lines as it may; "claim" holds a value of
// a list that claims 855 million items.
QByteArray SettingsOf(const QString& kind) {
  if (kind == "claim")
    return "[General]\nSettingLang=de\nList=@Variant(\\0\\0\\0\\v43\\x1\\xff\\xff\\xff\\xff\\0\\0)\n";
  QByteArray text = "[General]\nSettingLang=de\n[Other]\n";
  constexpr int kLines = 5000;
  if (kind == "bytes") return text + "Text=" + QByteArray(256 * 1024 + 1 - text.size() - 5, 'v');
  for (int line = text.count('\n'); line < kLines; ++line)
    text += "k" + QByteArray::number(line) + "=\n";
  return kind == "lines" ? text + "\n" : text;
}

// Puts the hostile kind of file at the path, in place of what was there.
bool MakeHostile(const QString& path, const QString& kind) {
  QFile::remove(path);
  QDir().mkpath(QFileInfo(path).path());
  const QByteArray native = QFile::encodeName(path);
  if (kind == "fifo") return mkfifo(native.constData(), 0600) == 0;
  if (kind == "zero") return QFile::link("/dev/zero", path);
  if (kind == "folder") return QDir().mkdir(path);
  if (kind == "lines" || kind == "bytes" || kind == "bounds" || kind == "claim")
    return WriteFile(path, SettingsOf(kind));
  // 30,000 levels: Qt's document tree overflows the stack building or
  // tearing down a third of that.
  const int levels = 30000;
  return WriteFile(path, "<language>" + QByteArray("<x>").repeated(levels) + "<string/>" +
                             QByteArray("</x>").repeated(levels) + "</language>");
}

struct Started {
  bool finished = false;
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs nelva_once on a machine laid out in a temporary folder: in program/
// the program with the built libraries, its icon and its language files
// (English, and German whose ids_ok is "Jawohl"); the user's configuration
// folder config/ with a NELVA.conf choosing `language`; a system one,
// system/.  `hostile` then takes the place of the file at `place` first.
Started StartNelva(const LibraryFolder& folder, const QString& language, const QString& place,
                   const QString& hostile) {
  Started run;
  const QString program = folder.file("program");
  const QString built = nelva::test::programFolder();
  if (!QDir().mkpath(program + "/i18n") || !QFile::copy(kNelvaOnce, program + "/nelva_once") ||
      !QFile::link(kZecam, program + "/libzecam.so") ||
      !QFile::link(kZenam, program + "/libzenam.so") ||
      !QFile::copy(built + "/nelva.png", program + "/nelva_once.png") ||
      !QFile::copy(built + "/i18n/en.xml", program + "/i18n/en.xml") ||
      !WriteFile(program + "/i18n/de.xml",
                 "<language><string><str id=\"ids_ok\" val=\"Jawohl\"/></string></language>") ||
      !WriteFile(folder.file("config/Halvorn/NELVA.conf"),
                 "[General]\nSettingLang=" + language.toUtf8() + "\n") ||
      !QDir().mkpath(folder.file("system")) ||
      !WriteFile(folder.file("lsan.supp"), NELVA_TEST_LSAN_SUPPRESSIONS) ||
      !MakeHostile(folder.file(place), hostile))
    return run;

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", folder.file("config"));
  environment.insert("XDG_CONFIG_DIRS", folder.file("system"));
  // The language of a first start comes from the locale.
  environment.insert("LC_ALL", "C");
  // An allocation that cannot be made fails as it does without the
  // sanitizer: a settings file's value may claim more than memory holds.
  environment.insert("ASAN_OPTIONS", NELVA_TEST_ASAN_OPTIONS ":allocator_may_return_null=1");
  environment.insert("LSAN_OPTIONS", "suppressions=" + folder.file("lsan.supp"));
  QProcess nelva;
  nelva.setProcessEnvironment(environment);
  nelva.start(program + "/nelva_once", QStringList());
  // A start-up that blocks on a file would never end: give up after two
  // minutes.
  run.finished = nelva.waitForFinished(120000);
  if (!run.finished) {
    nelva.kill();
    nelva.waitForFinished();
  }
  run.exitCode = nelva.exitCode();
  run.out = QString::fromLocal8Bit(nelva.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(nelva.readAllStandardError());
  return run;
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
    // Opening a FIFO would wait for a writer for good.
    QTest::newRow("libzecam.so a FIFO") << kFifo << kZenam << false;
    QTest::newRow("libzenam.so a FIFO") << kZecam << kFifo << false;
  }
  void endsAtOnceWithoutAUsableLibrary() {
    QFETCH(QString, vexocam);
    QFETCH(QString, vexonam);
    QFETCH(bool, networkLibraryLoaded);
    const Run run = RunNelva(vexocam, vexonam);
    QVERIFY2(run.finished, "nelva did not end");
    QCOMPARE(run.exitCode, 255);
    QCOMPARE(Loaded(run, "libzecam.so"), !vexocam.isEmpty() && vexocam != kFifo);
    QCOMPARE(Loaded(run, "libzenam.so"), networkLibraryLoaded);
  }

  void startsBesideAHostileFile_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("hostile");  // fifo, zero (a link to /dev/zero), folder, deep
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("ok");     // the text of ids_ok the window has
    QTest::addColumn<bool>("reported");  // a line on stderr names the file
    // Settings: the user's file and its lock, and the fallbacks Qt reads.
    // Without the user's file the first start's language is the locale's.
    QTest::newRow("NELVA.conf a FIFO") << "config/Halvorn/NELVA.conf" << "fifo" << "de" << "OK"
                                       << true;
    QTest::newRow("NELVA.conf a link to /dev/zero")
        << "config/Halvorn/NELVA.conf" << "zero" << "de" << "OK" << true;
    QTest::newRow("NELVA.conf a folder") << "config/Halvorn/NELVA.conf" << "folder" << "de"
                                         << "OK" << true;
    QTest::newRow("its lock a FIFO") << "config/Halvorn/NELVA.conf.lock" << "fifo" << "de"
                                     << "OK" << true;
    QTest::newRow("Halvorn.conf beside it a FIFO")
        << "config/Halvorn.conf" << "fifo" << "de" << "Jawohl" << true;
    QTest::newRow("the system's NELVA.conf a FIFO")
        << "system/Halvorn/NELVA.conf" << "fifo" << "de" << "Jawohl" << true;
    // Language files: a refused translation gives English; a refused
    // English file gives no texts, as a missing one.
    QTest::newRow("de.xml a FIFO") << "program/i18n/de.xml" << "fifo" << "de" << "OK" << true;
    QTest::newRow("de.xml nested 30,000 deep") << "program/i18n/de.xml" << "deep" << "de" << "OK"
                                               << true;
    QTest::newRow("en.xml a FIFO") << "program/i18n/en.xml" << "fifo" << "en" << "" << true;
    QTest::newRow("en.xml a link to /dev/zero")
        << "program/i18n/en.xml" << "zero" << "en" << "" << true;
    QTest::newRow("en.xml nested 30,000 deep") << "program/i18n/en.xml" << "deep" << "en" << ""
                                               << true;
    QTest::newRow("the icon a FIFO") << "program/nelva_once.png" << "fifo" << "en" << "OK"
                                     << false;
  }
  void startsBesideAHostileFile() {
    QFETCH(QString, place);
    QFETCH(QString, hostile);
    QFETCH(QString, language);
    QFETCH(QString, ok);
    QFETCH(bool, reported);
    const LibraryFolder folder;
    const Started run = StartNelva(folder, language, place, hostile);
    const QString path = folder.file(place);
    QVERIFY2(run.finished, qPrintable("nelva did not reach its window\n" + run.err));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("ok=" + ok + "\n"), qPrintable(run.out));
    QCOMPARE(run.err.contains(path), reported);
    // Nothing took its place, not even the settings written at the close.
    const QString kind = hostile == "fifo"     ? "a FIFO"
                         : hostile == "zero"   ? "a device"
                         : hostile == "folder" ? "a folder"
                                               : "a file";
    QCOMPARE(KindOf(path), kind);
  }

  // A settings file beyond the bounds of one (more lines or bytes than the
  // program ever writes) or with a value Qt's reading fails on is not
  // read: the user's own is kept beside itself as it was, and the settings
  // start afresh (the locale's English); a fallback is left out, and the
  // user's file read alone.  Within the bounds it is read as any other.
  void aSettingsFileBeyondItsBoundsIsKeptAside_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("keptAs");  // empty: left where it is
    QTest::newRow("NELVA.conf of a line too many")
        << "config/Halvorn/NELVA.conf" << "lines" << "OK" << "config/Halvorn/NELVA.conf.broken";
    QTest::newRow("NELVA.conf of a byte too many")
        << "config/Halvorn/NELVA.conf" << "bytes" << "OK" << "config/Halvorn/NELVA.conf.broken";
    QTest::newRow("NELVA.conf of a list claiming more than memory holds")
        << "config/Halvorn/NELVA.conf" << "claim" << "OK" << "config/Halvorn/NELVA.conf.broken";
    QTest::newRow("NELVA.conf at the bounds")
        << "config/Halvorn/NELVA.conf" << "bounds" << "Jawohl" << "";
    QTest::newRow("NELVA.conf of a line too many, a copy kept before")
        << "config/Halvorn/NELVA.conf" << "lines" << "OK" << "config/Halvorn/NELVA.conf.broken.1";
    QTest::newRow("Halvorn.conf beside it of a line too many")
        << "config/Halvorn.conf" << "lines" << "Jawohl" << "";
    QTest::newRow("the system's NELVA.conf of a byte too many")
        << "system/Halvorn/NELVA.conf" << "bytes" << "Jawohl" << "";
    QTest::newRow("Halvorn.conf beside it of a list claiming more than memory holds")
        << "config/Halvorn.conf" << "claim" << "Jawohl" << "";
  }
  void aSettingsFileBeyondItsBoundsIsKeptAside() {
    QFETCH(QString, place);
    QFETCH(QString, kind);
    QFETCH(QString, ok);
    QFETCH(QString, keptAs);
    const LibraryFolder folder;
    const bool earlier = keptAs.endsWith(".1");
    if (earlier) QVERIFY(WriteFile(folder.file("config/Halvorn/NELVA.conf.broken"), "earlier"));
    const Started run = StartNelva(folder, QStringLiteral("de"), place, kind);
    QVERIFY2(run.finished, qPrintable("nelva did not reach its window\n" + run.err));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("ok=" + ok + "\n"), qPrintable(run.out));
    QCOMPARE(run.err.contains(folder.file(place)), kind != "bounds");
    const auto bytes = [&folder](const QString& name) {
      QFile file(folder.file(name));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    const QString settings = QStringLiteral("config/Halvorn/NELVA.conf");
    if (keptAs.isEmpty()) {
      // The user's file written back at the close with every key.
      if (place == settings)
        QVERIFY(bytes(place).contains("k4999=\n"));
      else
        QCOMPARE(bytes(place), SettingsOf(kind));
      QCOMPARE(bytes(settings + ".broken"), QByteArray("(none)"));
    } else {
      QVERIFY2(run.err.contains(folder.file(keptAs)), qPrintable(run.err));
      QCOMPARE(bytes(keptAs), SettingsOf(kind));
      if (earlier) QCOMPARE(bytes(settings + ".broken"), QByteArray("earlier"));
      // Written afresh at the close.
      QVERIFY(bytes(settings).contains("SettingLang=en\n"));
    }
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
