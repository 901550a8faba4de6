// The program's end as the machine ends it, through the real program
// (tests/tools/nelva_session) in a process of its own: a setting confirmed
// in Options is on disk at once, so a kill right after it loses nothing
// and a kill in the middle of its write leaves nothing behind for good;
// SIGTERM, SIGINT and SIGHUP end it as a quit without questions does, with
// exit code 0 and the settings written, whether a box is open, an image is
// being saved (written whole), a video recorded (finished) or a time-lapse
// runs (its images whole).
#include <signal.h>
#include <sys/types.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLockFile>
#include <QProcess>
#include <memory>

#include "nelva_test.h"
#include "sanitizer_options.h"

using nelva::test::LibraryFolder;

namespace {

// Generous: a sanitizer build on a loaded machine.
constexpr int kWaitMs = 120000;

bool writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// nelva_session in a folder of its own with the built libraries and the
// English texts, its settings in config/ of the same temporary folder.
// Started again once it ended, it finds the settings as it left them.
class Session {
 public:
  // `emulated`: the emulated bus with one QM01 camera.
  bool start(bool emulated = false) {
    const QString program = folder_.file("program");
    const QString built = nelva::test::programFolder();
    if (!QFileInfo::exists(program) &&
        (!QDir().mkpath(program + "/i18n") ||
         !QFile::copy(QStringLiteral(NELVA_SESSION_PATH), program + "/nelva_session") ||
         !QFile::link(QStringLiteral(ZECAM_LIBRARY_PATH), program + "/libzecam.so") ||
         !QFile::link(QStringLiteral(ZENAM_LIBRARY_PATH), program + "/libzenam.so") ||
         !QFile::copy(built + "/i18n/en.xml", program + "/i18n/en.xml") ||
         !writeFile(settingsPath(), "[General]\nSettingLang=en\n") ||
         !writeFile(folder_.file("lsan.supp"), NELVA_TEST_LSAN_SUPPRESSIONS)))
      return false;
    output_.clear();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", folder_.file("config"));
    environment.insert("ASAN_OPTIONS", NELVA_TEST_ASAN_OPTIONS);
    environment.insert("LSAN_OPTIONS", "suppressions=" + folder_.file("lsan.supp"));
    if (emulated) {
      environment.insert("LD_LIBRARY_PATH", QStringLiteral(USBSIM_DIR));
      environment.insert("USBSIM_DEVICES", QStringLiteral(USBSIM_ONE_QM01));
    }
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program + "/nelva_session", QStringList());
    return process_.waitForStarted(kWaitMs) && answered("ready");
  }

  ~Session() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kWaitMs);
    }
  }

  // Sends a command and waits for its answer.
  bool command(const QByteArray& line, const QByteArray& answer) {
    send(line);
    return answered(answer);
  }
  void send(const QByteArray& line) { process_.write(line + '\n'); }
  qint64 processId() const { return process_.processId(); }

  // Sends the signal and waits for the end: the exit code, -1 when the
  // program did not end or ended by a signal.
  int endWith(int number) {
    ::kill(pid_t(process_.processId()), number);
    if (!process_.waitForFinished(kWaitMs)) return -1;
    output_ += process_.readAllStandardOutput();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  QString settingsPath() const { return folder_.file("config/Halvorn/NELVA.conf"); }
  QByteArray settings() const {
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QString file(const QString& name) const { return folder_.file(name); }
  QByteArray errors() { return process_.readAllStandardError(); }

 private:
  bool answered(const QByteArray& answer) {
    QElapsedTimer clock;
    clock.start();
    while (!output_.contains(answer + '\n')) {
      if (process_.state() == QProcess::NotRunning || clock.elapsed() > kWaitMs) return false;
      process_.waitForReadyRead(1000);
      output_ += process_.readAllStandardOutput();
    }
    return true;
  }

  LibraryFolder folder_;
  QProcess process_;
  QByteArray output_;
};

// The hidden files a save cut short would leave in the folder: its new
// file and what Qt's settings writer makes beside it.
QStringList leftovers(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".*.part"), QStringLiteral(".*.part.*")},
                                QDir::Files | QDir::Hidden);
}

}  // namespace

class TestAppQuit : public QObject {
  Q_OBJECT

 private slots:
  void aConfirmedSettingSurvivesAKill() {
    Session session;
    QVERIFY(session.start());
    QVERIFY(session.command("prefix killed_", "prefix done"));
    QCOMPARE(session.endWith(SIGKILL), -1);
    QVERIFY2(session.settings().contains("SavePrefix_Image=killed_\n"), session.settings());
    QVERIFY(leftovers(QFileInfo(session.settingsPath()).path()).isEmpty());
  }

  // Killed in the middle of a settings write, the program leaves the copy
  // it was writing and the lock Qt's settings writer takes on it; the next
  // write into the folder removes both.  The kill comes while the writer
  // waits for that lock, held here under the name the program's first
  // copy takes.
  void aSettingsWriteCutShortByAKillLeavesNothingForGood() {
    Session session;
    QVERIFY(session.start());
    const QString folder = QFileInfo(session.settingsPath()).path();
    const QString copy =
        QStringLiteral("%1/.NELVA.conf.%2.1.part").arg(folder).arg(session.processId());
    QLockFile held(copy + QStringLiteral(".lock"));
    QVERIFY(held.tryLock(0));
    session.send("prefix cut_");
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(copy).size() > 0; }, kWaitMs));
    QCOMPARE(session.endWith(SIGKILL), -1);
    QCOMPARE(leftovers(folder).size(), 2);
    QVERIFY2(!session.settings().contains("cut_"), session.settings());

    QVERIFY(session.start());
    QVERIFY(session.command("prefix after_", "prefix done"));
    QVERIFY2(leftovers(folder).isEmpty(), qPrintable(leftovers(folder).join(' ')));
    QVERIFY(!QFileInfo::exists(session.settingsPath() + QStringLiteral(".lock")));
    QVERIFY2(session.settings().contains("SavePrefix_Image=after_\n"), session.settings());
  }

  void aQuitSignalEndsTheProgramAsAQuit_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("aboutOpen");
    for (const auto& [name, number] :
         {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}}) {
      QTest::addRow("%s", name) << number << false;
      QTest::addRow("%s, the About box open", name) << number << true;
    }
  }

  void aQuitSignalEndsTheProgramAsAQuit() {
    QFETCH(int, number);
    QFETCH(bool, aboutOpen);
    Session session;
    QVERIFY(session.start());
    QVERIFY(session.command("prefix quit_", "prefix done"));
    // The quit writes the settings again.
    QVERIFY(QFile::remove(session.settingsPath()));
    if (aboutOpen) QVERIFY(session.command("about", "about shown"));
    QCOMPARE(session.endWith(number), 0);
    QVERIFY2(session.settings().contains("SavePrefix_Image=quit_\n"), session.errors());
  }

  void anImageBeingSavedIsWrittenWhole() {
    Session session;
    QVERIFY(session.start());
    const QString path = session.file("saved/noise.png");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // Large enough that the signal comes while it is written.
    QVERIFY(session.command("save " + QFile::encodeName(path) + " 6000 4000", "save started"));
    QCOMPARE(session.endWith(SIGTERM), 0);
    QImageReader reader(path);
    QCOMPARE(reader.size(), QSize(6000, 4000));
    QVERIFY2(!reader.read().isNull(), qPrintable(reader.errorString()));
    QVERIFY(leftovers(QFileInfo(path).path()).isEmpty());
    QVERIFY(session.settings().contains("SettingLang=en"));
  }

  void aRecordingIsFinished() {
    Session session;
    QVERIFY(session.start(true));
    const QString folder = session.file("videos");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(session.command("record " + QFile::encodeName(folder), "record started"));
    QCOMPARE(session.endWith(SIGTERM), 0);
    QFile video(folder + QStringLiteral("/0001.mp4"));
    QVERIFY(video.open(QIODevice::ReadOnly));
    // A finished MP4 carries its index ("moov"); one cut short has none.
    QVERIFY2(video.readAll().contains("moov"), qPrintable(QString::number(video.size())));
  }

  void aRunningTimeLapseEndsWithWholeImages() {
    Session session;
    QVERIFY(session.start(true));
    const QString folder = session.file("timelapse");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(session.command("timelapse " + QFile::encodeName(folder) + " 10 1",
                            "timelapse started"));
    QVERIFY(QTest::qWaitFor(
        [&] { return !QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty(); },
        kWaitMs));
    QCOMPARE(session.endWith(SIGTERM), 0);
    const QStringList images = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    QVERIFY(!images.isEmpty());
    QVERIFY2(images.size() < 10, qPrintable(images.join(' ')));
    for (const QString& name : images)
      QVERIFY2(!QImage(folder + '/' + name).isNull(), qPrintable(name));
    QVERIFY(leftovers(folder).isEmpty());
    QVERIFY(session.settings().contains("SavePath_Image=" + QFile::encodeName(folder)));
  }
};

NELVA_TEST_MAIN(TestAppQuit)
#include "test_app_quit.moc"
