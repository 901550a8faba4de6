// Generated file names: the running number and the duplicate suffix (names
// being saved taken too), image and video halves, the date sub-folders and
// date-time names, a folder that cannot be made, prefixes that would leave
// the folder, and the panel's lists and example.
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "modal_answers.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/maploader.h"
#include "shell/vxsavepanel.h"

namespace {

// Drives VxSavePanel against real temporary folders and compares the paths it hands out, the text
// of its example label and the parameters it gives back. A typical test fills an SSParam, passes
// it through setParams and then calls getFileName, with false for the image half and true for the
// video half. The order of calls matters: under the running number, a name handed out moves the
// count on even when no file is written. Child widgets are found by object name, so renaming one
// in the panel breaks these tests.
SSParam paramsIn(const QString& folder) {
  SSParam params;
  params.imagePath = folder;
  params.videoPath = folder;
  return params;
}

// Opening for writing creates the empty file, and its name is all the callers need. QVERIFY
// returns from this helper alone, so after a failed open the calling test is marked failed but
// runs on.
void touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

// Runs `check` with the date it was started on; once more if midnight
// passed meanwhile.
void onOneDay(const std::function<bool(const QDate&)>& check) {
  // The day is read before the check and again after a failure. If it is unchanged the mismatch is
  // real and the loop ends in QFAIL; if it changed, the check runs once more with the new date, so
  // a check has to bear running twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const QDate day = QDate::currentDate();
    if (check(day)) return;
    if (QDate::currentDate() == day) break;
  }
  QFAIL("the generated name does not hold today's date");
}

}  // namespace

class TestVxSavePanel : public QObject {
  Q_OBJECT

 private slots:
  // Loaded once for the whole class. theListsAndTheStartingState takes its expected captions from
  // this table instead of spelling them out.
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void init() {
    // Qt Test calls init before each test function and before each data row. Replacing the
    // QTemporaryDir deletes the previous folder with its files, so the running numbers of one row
    // cannot reach the next.
    folder_.reset(new QTemporaryDir);
    QVERIFY(folder_->isValid());
  }

  // The files already there, and the name the running number gives next.
  void theRunningNumberRunsPastTheFolder_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("next");
    QTest::newRow("empty") << QStringList{} << QString() << "0001.jpg";
    QTest::newRow("taken") << QStringList{"0001.jpg"} << QString() << "0002.jpg";
    QTest::newRow("after the highest, not into a gap")
        << QStringList{"0001.jpg", "0007.jpg"} << QString() << "0008.jpg";
    // The bracketed suffix is left out when the number is read: 0003(1) counts as 3, so 0004
    // follows.
    QTest::newRow("a doubled name counts") << QStringList{"0003(1).jpg"} << QString() << "0004.jpg";
    QTest::newRow("other types, prefixes and names do not")
        << QStringList{"0009.png", "x0009.jpg", "0009a.jpg", "a.jpg"} << QString() << "0001.jpg";
    // The prefix has to be matched literally, although its brackets and plus sign mean something
    // in a regular expression. c[1]+0002.jpg counts as 2 and gives 0003; c0005.jpg belongs to
    // another prefix and would have led to 0006.
    QTest::newRow("a prefix of pattern characters")
        << QStringList{"c[1]+0002.jpg", "c0005.jpg"} << "c[1]+"
        << "c[1]+0003.jpg";
    // Four digits are the least width, not a limit: 9999 plus one becomes 10000 and does not wrap
    // or get cut.
    QTest::newRow("past four digits") << QStringList{"9999.jpg"} << QString() << "10000.jpg";
    // Twenty nines do not fit in 64 bits, whose largest value is about 1.8 times 10 to the 19th.
    // That name is passed over, and the 2 of the other file decides.
    QTest::newRow("no number of ours")
        << QStringList{"99999999999999999999.jpg", "0002.jpg"} << QString() << "0003.jpg";
  }
  void theRunningNumberRunsPastTheFolder() {
    QFETCH(QStringList, files);
    QFETCH(QString, prefix);
    QFETCH(QString, next);
    for (const QString& file : files) touch(folder_->filePath(file));
    SSParam params = paramsIn(folder_->path());
    params.imagePrefix = prefix;
    VxSavePanel panel(true);
    panel.setParams(params);
    // The label is read before the first getFileName, because handing out a name moves the example
    // on as well.
    QCOMPARE(panel.findChild<QLabel*>("example")->text(), folder_->filePath(next));
    QCOMPARE(panel.getFileName(false), folder_->filePath(next));
    // A name given and not written yet is not given again.
    QVERIFY(panel.getFileName(false) != folder_->filePath(next));
  }

  // Pictures count on from the pictures, videos from the videos, whatever
  // the other half gave; the example of each half says so too.
  void eachHalfCountsFromItsOwnFolder() {
    QTemporaryDir videos;
    QVERIFY(videos.isValid());
    SSParam params = paramsIn(folder_->path());
    params.videoPath = videos.path();
    VxSavePanel panel(true);
    panel.setParams(params);
    QCOMPARE(panel.getFileName(true), videos.filePath("0001.mp4"));
    touch(videos.filePath("0001.mp4"));
    // The written 0001.mp4 and the panel's own count agree on 2 here. The later 0003.mp4 tells
    // them apart: 0002.mp4 was handed out but not written, so the folder alone would lead to 0002
    // again.
    QCOMPARE(panel.getFileName(true), videos.filePath("0002.mp4"));
    auto* example = panel.findChild<QLabel*>("example");
    // The image half is the chosen one, so its example still shows 0001 after two video names were
    // given.
    QCOMPARE(example->text(), folder_->filePath("0001.jpg"));
    QCOMPARE(panel.getFileName(false), folder_->filePath("0001.jpg"));
    QCOMPARE(panel.getFileName(true), videos.filePath("0003.mp4"));
    QCOMPARE(panel.getFileName(false), folder_->filePath("0002.jpg"));
    // One folder for both: each half still counts its own files.
    VxSavePanel shared(true);
    shared.setParams(paramsIn(folder_->path()));
    QCOMPARE(shared.getFileName(true), folder_->filePath("0001.mp4"));
  }

  void dateFoldersAreMade_data() {
    QTest::addColumn<int>("rule");
    QTest::newRow("one per day") << 1;
    QTest::newRow("year, month, day") << 2;
  }
  void dateFoldersAreMade() {
    QFETCH(int, rule);
    SSParam params = paramsIn(folder_->path());
    params.imageSubPath = rule;
    VxSavePanel panel(true);
    panel.setParams(params);
    // The lambda reports a mismatch as false instead of failing the test, which lets onOneDay try
    // again after midnight. For 5 March 2024 rule 1 expects 240305/0001.jpg and rule 2 expects
    // 24/03/05/0001.jpg.
    onOneDay([&](const QDate& day) {
      const QString sub = rule == 1 ? day.toString("yyMMdd") : day.toString("yy/MM/dd");
      const QString expected = folder_->filePath(sub + "/0001.jpg");
      const QString name = panel.getFileName(false);
      if (name != expected) return false;
      // No file has been written at this point, so the folder can exist only because getFileName
      // made it.
      return QFileInfo(QFileInfo(name).path()).isDir();
    });
  }

  void aDateTimeNameWithAPrefix() {
    SSParam params = paramsIn(folder_->path());
    params.imageRules = 3;
    params.imagePrefix = "cam_";
    VxSavePanel panel(false);
    panel.setParams(params);
    const QString name = panel.getFileName(false);
    QCOMPARE(QFileInfo(name).path(), folder_->path());
    // The pattern wants a four-digit year and five two-digit groups after the prefix, as in
    // cam_2024-03-05-14-07-09.jpg.
    QVERIFY2(QRegularExpression("^cam_\\d{4}(-\\d\\d){5}\\.jpg$")
                 .match(QFileInfo(name).fileName())
                 .hasMatch(),
             qPrintable(name));
    // Comparing just the first two digits of the year keeps the test steady when the year changes
    // between the two readings of the clock.
    QVERIFY(QFileInfo(name).fileName().startsWith(
        "cam_" + QString::number(QDate::currentDate().year()).left(2)));
  }

  void rulesAndTypesOutsideTheirTables() {
    SSParam params = paramsIn(folder_->path());
    // None of these image values has an entry in its table: rule 9 adds nothing after the prefix,
    // sub-path 5 adds no folder and type 7 falls back to .jpg. The video rule keeps its default,
    // hence 0001 in the video name.
    params.imageRules = 9;
    params.imageSubPath = 5;
    params.imagePrefix = "x";
    params.imageType = 7;
    params.videoType = 2;
    VxSavePanel panel(true);
    panel.setParams(params);
    QCOMPARE(panel.getFileName(false), folder_->filePath("x.jpg"));
    // A fixed name has no number to move on, so it is the existing file that forces the suffix
    // (1).
    touch(folder_->filePath("x.jpg"));
    QCOMPARE(panel.getFileName(false), folder_->filePath("x(1).jpg"));
    QCOMPARE(panel.getFileName(true), folder_->filePath("0001.ser"));
    // Stored values the lists do not hold stay as they were.
    QCOMPARE(panel.getParams().imageType, 7);
    QCOMPARE(panel.getParams().imageRules, 9);
  }

  // A name whose save has not ended is taken too: two pictures of one
  // second under a fixed name never fall on one file.
  void aNameBeingSavedIsTaken() {
    SSParam params = paramsIn(folder_->path());
    params.imageRules = 9;
    params.imagePrefix = "x";
    VxSavePanel panel(true);
    panel.setParams(params);
    const QString first = panel.getFileName(false);
    QCOMPARE(first, folder_->filePath("x.jpg"));
    ImageSaveJob job;
    job.path = first;
    job.image = QImage(8, 8, QImage::Format_RGB888);
    job.image.fill(Qt::gray);
    ImageSaver::shared().start(job, nullptr, {});
    // Nothing waits between start and this call, so x.jpg may not be on the disk yet. The name has
    // to count as taken from the moment its job is handed to the shared saver.
    QCOMPARE(panel.getFileName(false), folder_->filePath("x(1).jpg"));
    QVERIFY(nelva::test::savesEnd());
    QVERIFY(QFileInfo::exists(first));
    // With the save ended, the file itself now blocks x.jpg. x(1).jpg comes a second time because
    // it was neither written nor given to the saver: under a fixed name, handing out a name does
    // not reserve it.
    QCOMPARE(panel.getFileName(false), folder_->filePath("x(1).jpg"));
  }

  void theTablesOfPieces() {
    VxSavePanel panel(true);
    const QStringList image = {".jpg", ".png", ".tif", ".fits", ".jpg", ".jpg"};
    const QStringList video = {".mp4", ".ser", ".ser", ".ser", ".ser", ".ser"};
    // The sixth round, type 5, asks for -1. Image types 0 to 3 have their own extension while 4
    // and -1 fall back to .jpg; for video, 0 gives .mp4 and every other value tried gives .ser.
    for (int type = 0; type < 6; ++type) {
      QCOMPARE(panel.getTypeString(type == 5 ? -1 : type, false), image.at(type));
      QCOMPARE(panel.getTypeString(type == 5 ? -1 : type, true), video.at(type));
    }
    QCOMPARE(panel.getSubPathString(0), QString());
    QCOMPARE(panel.getSubPathString(3), QString());
    // Asking for the rule's text does not use up a number: rule 4 and the unknown rule -1 both
    // read 0001, one after the other.
    QCOMPARE(panel.getRuleString(4), QStringLiteral("0001"));
    QCOMPARE(panel.getRuleString(-1), QStringLiteral("0001"));
    QCOMPARE(panel.getRuleString(0).size(), 12);
    QCOMPARE(panel.appendSuffix(true, "clip"), QStringLiteral("clip.mp4"));
  }

  void aFolderThatCannotBeMadeGivesNoNameAndKeepsTheNumber() {
    // On Linux /etc/hostname is normally a plain file, so making a folder beneath it fails even
    // for root.
    SSParam params = paramsIn("/etc/hostname/x");
    VxSavePanel panel(true);
    panel.setParams(params);
    // The failure is told by a null string. Neither refused call uses up a number, so the usable
    // folder set afterwards begins at 0001.
    QVERIFY(panel.getFileName(false).isNull());
    QVERIFY(panel.getFileName(true).isNull());
    QVERIFY(!QFileInfo::exists("/etc/hostname/x"));
    panel.setParams(paramsIn(folder_->path()));
    QCOMPARE(panel.getFileName(false), folder_->filePath("0001.jpg"));
  }

  // A prefix never leads out of the folder just made, whether typed or
  // read from the settings file.
  void aPrefixStaysInsideTheFolder_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("file");
    // Separators are dropped and dots are kept: ../x becomes ..x, which is an ordinary file name
    // once no slash follows the dots.
    QTest::newRow("parent") << "../x" << "..x0001.jpg";
    QTest::newRow("absolute") << "/tmp/y" << "tmpy0001.jpg";
    // The string is put together from parts because a C string literal would end at the NUL.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "ab0001.jpg";
    QTest::newRow("plain") << "cap" << "cap0001.jpg";
  }
  void aPrefixStaysInsideTheFolder() {
    QFETCH(QString, prefix);
    QFETCH(QString, file);
    SSParam params = paramsIn(folder_->path());
    params.imagePrefix = prefix;
    // The stored prefix goes in through setParams and bypasses the edit field, so it has to be
    // cleaned on that path too.
    VxSavePanel stored(false);
    stored.setParams(params);
    QCOMPARE(stored.getFileName(false), folder_->filePath(file));

    VxSavePanel typed(false);
    typed.setParams(paramsIn(folder_->path()));
    auto* edit = typed.findChild<QLineEdit*>("prefix");
    edit->setFocus();
    if (prefix.contains(QChar(0)))
      edit->setText(prefix);  // pasted: no key types NUL
    else
      QTest::keyClicks(edit, prefix);
    QCOMPARE(typed.getFileName(false), folder_->filePath(file));
    // The field itself must hold the cleaned text, so that the user sees the prefix that is used:
    // after typing ../x it reads ..x.
    QCOMPARE(edit->text() + "0001.jpg", file);
  }

  void theVideoHalfOffersOnlyMp4() {
    SSParam params = paramsIn(folder_->path());
    params.imageType = 2;
    VxSavePanel panel(true);
    panel.setParams(params);
    auto* types = panel.findChild<QComboBox*>("type");
    QCOMPARE(types->count(), 4);
    QCOMPARE(types->currentText(), QStringLiteral("tif"));
    QVERIFY(types->isEnabled());
    panel.findChild<QRadioButton*>("video")->click();
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->itemText(0), QStringLiteral("mp4"));
    QVERIFY(!types->isEnabled());
    QVERIFY(panel.findChild<QLabel*>("example")->text().endsWith("/0001.mp4"));
    panel.findChild<QRadioButton*>("image")->click();
    QCOMPARE(types->count(), 4);
    // Refilling the list for video and back changes the combo's index. Those changes must not be
    // taken for a choice by the user, or the stored type 2 would be lost on the way.
    QCOMPARE(panel.getParams().imageType, 2);
  }

  void editsGoToTheChosenHalf() {
    VxSavePanel panel(true);
    panel.setParams(paramsIn(folder_->path()));
    panel.findChild<QRadioButton*>("video")->click();
    panel.findChild<QComboBox*>("subPath")->setCurrentIndex(1);
    panel.findChild<QComboBox*>("rules")->setCurrentIndex(2);
    panel.findChild<QLineEdit*>("prefix")->setText("v_");
    SSParam params = panel.getParams();
    QCOMPARE(params.videoSubPath, 1);
    QCOMPARE(params.videoRules, 2);
    QCOMPARE(params.videoPrefix, QStringLiteral("v_"));
    // The image half must still have the values paramsIn left at their defaults, which shows that
    // the edits did not land in both halves.
    QCOMPARE(params.imageSubPath, 0);
    QCOMPARE(params.imageRules, 4);
    QCOMPARE(params.imagePrefix, QString());
  }

  void theExampleShowsTheNameTheNextFileGets() {
    SSParam params = paramsIn(folder_->path());
    params.imagePrefix = "cap";
    VxSavePanel panel(true);
    panel.setParams(params);
    auto* example = panel.findChild<QLabel*>("example");
    QCOMPARE(example->text(), folder_->filePath("cap0001.jpg"));
    panel.getFileName(false);
    panel.getFileName(false);
    // Two names were given and neither was written, yet the label already stands at 3 without a
    // new setParams.
    QCOMPARE(example->text(), folder_->filePath("cap0003.jpg"));
    // Counting again starts past what the folder holds.
    touch(folder_->filePath("cap0002.jpg"));
    panel.resetNumber();
    QCOMPARE(example->text(), folder_->filePath("cap0003.jpg"));
    QCOMPARE(panel.getFileName(false), folder_->filePath("cap0003.jpg"));
  }

  void theListsAndTheStartingState() {
    VxSavePanel panel(true);
    auto* subPath = panel.findChild<QComboBox*>("subPath");
    QCOMPARE(subPath->count(), 3);
    QCOMPARE(subPath->itemText(0), texts_.value("ids_none"));
    QCOMPARE(subPath->itemText(1), texts_.value("ids_date") + "(YYMMDD)");
    // The third rule makes a two-digit year.
    QCOMPARE(subPath->itemText(2), texts_.value("ids_year") + "(YY)\\" + texts_.value("ids_month") +
                                       "(MM)\\" + texts_.value("ids_day") + "(DD)");
    auto* rules = panel.findChild<QComboBox*>("rules");
    QCOMPARE(rules->count(), 5);
    QCOMPARE(rules->currentIndex(), 4);
    QCOMPARE(rules->itemText(4), texts_.value("ids_nameformatnnnn"));
    // No setParams has been called, so the example is a bare file name without a folder, even
    // though the path field already shows the Pictures folder.
    QCOMPARE(panel.findChild<QLabel*>("example")->text(), QStringLiteral("0001.png"));
    QCOMPARE(panel.findChild<QLineEdit*>("path")->text(),
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QVERIFY(!panel.findChild<QLineEdit*>("path")->isEnabled());
    QVERIFY(panel.findChild<QRadioButton*>("image")->isChecked());
    QCOMPARE(panel.getParams().imageRules, 4);
    QCOMPARE(panel.getParams().videoRules, 4);

    VxSavePanel plain(false);
    // A child of a window that is not shown reports itself invisible anyway, so without show the
    // two checks below would pass for any panel.
    plain.show();
    QVERIFY(!plain.findChild<QRadioButton*>("image")->isVisible());
    QVERIFY(!plain.findChild<QRadioButton*>("video")->isVisible());
  }

  void browsingSetsTheFolderOfTheShownHalf() {
    VxSavePanel panel(true);
    panel.setParams(paramsIn(folder_->path()));
    nelva::test::ModalAnswers answers;
    const QString chosen = folder_->filePath("chosen");
    // The answers are used up in the order they are queued: the first click on browse gets the
    // chosen folder, the second the null string of a cancelled dialog.
    answers.answerFile(chosen);
    answers.answerFile(QString());  // cancelled
    auto* browse = panel.findChild<QPushButton*>("browse");
    panel.findChild<QRadioButton*>("video")->click();
    browse->click();
    QCOMPARE(panel.getParams().videoPath, chosen);
    QCOMPARE(panel.getParams().imagePath, folder_->path());
    QCOMPARE(answers.fileRequests().at(0).kind, VxModal::FileRequest::ExistingDirectory);
    // The dialog opens at the present folder of the shown half. After the first choice it
    // therefore opens at the chosen one, and cancelling there keeps that folder.
    QCOMPARE(answers.fileRequests().at(0).directory, folder_->path());
    browse->click();
    QCOMPARE(panel.getParams().videoPath, chosen);
    QCOMPARE(answers.fileRequests().at(1).directory, chosen);
  }

  void aPictureOfThePanel() {
    VxSavePanel panel(true);
    // A fixed path is used because the random name of a temporary folder would change the picture
    // with every run. Sub-path rule 1 still puts the current date into the example.
    SSParam params = paramsIn("/home/user/Pictures");
    params.imageSubPath = 1;
    params.imagePrefix = "cap";
    panel.setParams(params);
    panel.resize(420, panel.sizeHint().height());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(nelva::test::saveTestShot(panel, "savepanel"));
  }

 private:
  MapLoader texts_;
  QScopedPointer<QTemporaryDir> folder_;
};

NELVA_TEST_MAIN(TestVxSavePanel)
#include "test_vxsavepanel.moc"
