// Saving a file through a new file beside it: what the replaced file keeps
// (its permissions, a link to it, its bytes when the writer fails), names
// as long as a folder allows, a write-protected file left alone, and the
// new files of saves cut short removed by the next save into their folder.
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/filereplacement.h"

namespace {

using nelva::test::entriesOf;
using nelva::test::fileBytes;

// Replaces the file with these bytes.
WriteResult replaceWith(const QString& target, const QByteArray& bytes) {
  return replaceFile(target, [&bytes](const QString& temporary) {
    return writeNewFile(temporary, [&bytes](QIODevice& file) {
      file.write(bytes);
      return WriteResult();
    });
  });
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The number of a process that has ended: a child that exited at once.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

mode_t modeOf(const QString& path) {
  struct stat status;
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace

class TestFileReplacement : public QObject {
  Q_OBJECT

 private slots:
  // A new file gets what the umask leaves; a replaced one keeps its own.
  void theReplacedFileKeepsItsPermissions() {
    QTemporaryDir folder;
    const mode_t umaskBefore = ::umask(022);
    const QString fresh = folder.filePath("fresh.csv");
    QVERIFY(replaceWith(fresh, "new"));
    QCOMPARE(modeOf(fresh), mode_t(0644));
    const QString own = folder.filePath("own.csv");
    QVERIFY(writeFile(own, "old"));
    QVERIFY(::chmod(QFile::encodeName(own).constData(), 0600) == 0);
    QVERIFY(replaceWith(own, "new"));
    ::umask(umaskBefore);
    QCOMPARE(fileBytes(own), QByteArray("new"));
    QCOMPARE(modeOf(own), mode_t(0600));
  }

  void aLinkStaysAndTheFileItNamesIsReplaced() {
    QTemporaryDir folder;
    QVERIFY(QDir().mkpath(folder.filePath("data")));
    const QString file = folder.filePath("data/picture.png");
    const QString link = folder.filePath("latest.png");
    QVERIFY(writeFile(file, "old"));
    QVERIFY(QFile::link(file, link));
    QVERIFY(replaceWith(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), file);
    QCOMPARE(fileBytes(file), QByteArray("new"));
    QCOMPARE(entriesOf(folder.filePath("data")), QStringList{"picture.png"});
  }

  void aWriterThatFailsLeavesTheFileAndNothingBesideIt() {
    QTemporaryDir folder;
    const QString target = folder.filePath("kept.png");
    QVERIFY(writeFile(target, "old"));
    const WriteResult result = replaceFile(target, [](const QString& temporary) {
      return writeNewFile(temporary, [](QIODevice& file) {
        file.write("half of it");
        return WriteResult::failure(QStringLiteral("the encoder gave up"));
      });
    });
    QVERIFY(!result);
    QCOMPARE(result.reason(), QStringLiteral("the encoder gave up"));
    QCOMPARE(fileBytes(target), QByteArray("old"));
    QCOMPARE(entriesOf(folder.path()), QStringList{"kept.png"});
  }

  // The new file's name beside the target must fit the folder as well.
  void aNameAsLongAsTheFolderAllowsIsSaved() {
    QTemporaryDir folder;
    const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".png");
    QVERIFY(replaceWith(folder.filePath(name), "new"));
    QCOMPARE(entriesOf(folder.path()), QStringList{name});
  }

  // A save killed part-way left its new file (and what Qt's settings
  // writer made beside it); the next save into that folder removes them,
  // and whatever is not such a file stays: another name, a link, a
  // folder, another user's file, or the file of a process that still runs
  // (its own save may be under way).
  void theNextSaveRemovesWhatEndedSavesLeft() {
    QTemporaryDir folder;
    const QString ended = QString::number(endedProcess());
    const QString running = QString::number(::getpid());
    // With the new file, the lock and the renamed file of Qt's settings
    // writer that worked on it.
    const QStringList removed = {".old.png." + ended + ".1.part", ".nelva." + ended + ".12.part",
                                 ".a.b.tif." + ended + ".3.part",
                                 ".nelva.conf." + ended + ".1.part.lock",
                                 ".nelva.conf." + ended + ".2.part.xeGo9f"};
    const QStringList kept = {".old.png." + running + ".1.part",  // this process
                              ".old.png.1.1.part",                // init runs
                              ".nelva.conf." + running + ".1.part.lock",
                              ".old.png.1.1.part.lock",
                              ".old.png." + ended + ".1.part~",
                              ".old.png." + ended + ".1.part.lock~",
                              ".old.png." + ended + ".1.part.xeGo9",
                              ".old.png." + ended + ".1.part.xe-Go9",
                              ".old.png." + ended + ".x.part",
                              "old.png." + ended + ".1.part",
                              ".old.png.0.1.part",
                              "notes.txt"};
    for (const QString& name : removed + kept) QVERIFY(writeFile(folder.filePath(name), "cut"));
    const QString link = ".link.png." + ended + ".1.part";
    QVERIFY(QFile::link(folder.filePath("notes.txt"), folder.filePath(link)));
    const QString subfolder = ".dir.png." + ended + ".1.part";
    QVERIFY(QDir(folder.path()).mkdir(subfolder));
    QStringList left = kept + QStringList{link, subfolder};
    if (::geteuid() == 0) {
      const QString others = ".other.png." + ended + ".1.part";
      QVERIFY(writeFile(folder.filePath(others), "theirs"));
      QVERIFY(::chown(QFile::encodeName(folder.filePath(others)).constData(), 65534, 65534) == 0);
      left << others;
    }
    // A save into another folder leaves them all.
    QTemporaryDir elsewhere;
    QVERIFY(replaceWith(elsewhere.filePath("new.png"), "new"));
    QCOMPARE(entriesOf(folder.path()).size(), left.size() + removed.size());

    QVERIFY(replaceWith(folder.filePath("new.png"), "new"));
    left << "new.png";
    left.sort();
    QCOMPARE(entriesOf(folder.path()), left);
  }

  void aWriteProtectedFileIsLeftAlone() {
    if (::geteuid() == 0) QSKIP("root writes any file");
    QTemporaryDir folder;
    const QString target = folder.filePath("protected.png");
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner));
    const WriteResult result = replaceWith(target, "new");
    QCOMPARE(result.reason(), qt_error_string(EACCES));
    QCOMPARE(fileBytes(target), QByteArray("old"));
    QCOMPARE(entriesOf(folder.path()), QStringList{"protected.png"});
  }
};

NELVA_TEST_MAIN(TestFileReplacement)
#include "test_file_replacement.moc"
