// The main window's preferences on the in-process camera library: the
// dialog's pages loaded from the window before each showing, nothing taken
// back when it is cancelled, everything taken back in order when it is
// accepted, with the column states and the calibrations applied at once.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>
#include <QtTest>
#include <memory>

#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "prefs_test_support.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxsavepanel.h"
#include "views/imagesaver.h"

using nelva::test::applicationSettings;
using nelva::test::FakeCameraLibrary;
using nelva::test::ModalAnswers;

namespace {

constexpr unsigned kOk = 0x80;

struct Window {
  Window() {
    g_zoomcnt = 13;
    window.reset(new MainWindow(nullptr));
    texts.init(QStringLiteral("en"), nelva::test::programFolder());
  }
  MainWindow* operator->() const { return window.get(); }
  MainWindow& operator*() const { return *window; }

  FakeCameraLibrary lib;
  MapLoader texts;
  std::unique_ptr<MainWindow> window;
};

// What the window keeps of the preferences.
// The name the Options dialog's save page shows for the next picture; the
// dialog is cancelled.
QString optionsPreview(MainWindow& window) {
  ModalAnswers answers;
  QString preview;
  answers.act([&preview](QDialog& d) {
    preview = d.findChild<QLabel*>(QStringLiteral("example"))->text();
    QTest::mouseClick(static_cast<VxSetDlg&>(d).cancelButton(), Qt::LeftButton);
  });
  window.onSetting();
  return preview;
}

struct Preferences {
  SSParam save;
  QString language;
  QList<bool> states;
  QList<tagShapeProperty> shapes;
  QList<Calibration> calibrations;
};

Preferences held(const MainWindow& w) {
  return {w.saveParam, w.language, w.measureStates, w.shapeProperties, w.calibrations};
}

bool sameSave(const SSParam& a, const SSParam& b) {
  return a.imagePath == b.imagePath && a.imageSubPath == b.imageSubPath &&
         a.imagePrefix == b.imagePrefix && a.imageRules == b.imageRules &&
         a.imageType == b.imageType && a.videoPath == b.videoPath &&
         a.videoSubPath == b.videoSubPath && a.videoPrefix == b.videoPrefix &&
         a.videoRules == b.videoRules && a.videoType == b.videoType;
}

bool sameShapes(const QList<tagShapeProperty>& a, const QList<tagShapeProperty>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].width != b[i].width || a[i].style != b[i].style ||
        a[i].color != b[i].color)
      return false;
  return true;
}

bool sameCalibrations(const QList<Calibration>& a, const QList<Calibration>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i)
    if (a[i].magnification != b[i].magnification || a[i].resolution != b[i].resolution ||
        a[i].unit != b[i].unit)
      return false;
  return true;
}

void compare(const Preferences& got, const Preferences& expected) {
  QVERIFY(sameSave(got.save, expected.save));
  QCOMPARE(got.language, expected.language);
  QCOMPARE(got.states, expected.states);
  QVERIFY(sameShapes(got.shapes, expected.shapes));
  QVERIFY(sameCalibrations(got.calibrations, expected.calibrations));
}

// What a showing of the dialog loaded into its pages.
Preferences shown(VxSetDlg& dialog) {
  return {dialog.savePanel()->getParams(), dialog.langPanel()->getLanguage(),
          dialog.optionPanel()->getStates(), dialog.shapeSetPanel()->props(),
          dialog.calibPanel()->calibrations()};
}

QStringList magnifications(const VxMeasureBar& bar) {
  auto* list = bar.findChild<QComboBox*>(QStringLiteral("magnify"));
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

}  // namespace

class TestMainWindowSetting : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    applicationSettings().clear();
    folder_.reset(new QTemporaryDir);
  }

  void cancelAfterEditingEveryPageChangesNothing() {
    Window w;
    w->saveParam.imagePath = folder_->path();
    w->language = QStringLiteral("fr");
    w->calibrations = {{QStringLiteral("4X"), 1e6, eUnitMicrometre},
                       {QStringLiteral("10X"), 2.5e6, eUnitMillimetre}};
    w->measureBar->addCalibrations(w->calibrations);
    const Preferences before = held(*w);
    const QList<bool> listStates = w->measureInfo->shapeItemStates();

    ModalAnswers answers;
    answers.act([](QDialog& d) {
      nelva::test::editEveryPage(static_cast<VxSetDlg&>(d), true);
      QTest::mouseClick(static_cast<VxSetDlg&>(d).cancelButton(), Qt::LeftButton);
    });
    answers.pressButton(kOk);  // Clear: yes
    w->onSetting();
    QCOMPARE(answers.dialogs(), QStringList({"VxSetDlg", "VxMessageBox"}));
    QCOMPARE(answers.unanswered(), 0);
    compare(held(*w), before);
    QCOMPARE(w->measureInfo->shapeItemStates(), listStates);
    QCOMPARE(magnifications(*w->measureBar), QStringList({"NA", "4X", "10X"}));
    QVERIFY(!applicationSettings().contains(QStringLiteral("SavePrefix_Image")));

    // The next showing shows the stored values, not the abandoned edits.
    Preferences next;
    answers.act([&next](QDialog& d) { next = shown(static_cast<VxSetDlg&>(d)); });
    w->onSetting();
    compare(next, before);
    compare(held(*w), before);
  }

  void okTakesEveryPageBackAndAppliesStatesAndCalibrations() {
    Window w;
    w->saveParam.imagePath = folder_->path();
    w->language = QStringLiteral("en");
    w->calibrations = {{QStringLiteral("4X"), 1e6, eUnitMicrometre}};
    const Preferences before = held(*w);

    ModalAnswers answers;
    answers.act([](QDialog& d) {
      nelva::test::editEveryPage(static_cast<VxSetDlg&>(d), true);
      QTest::mouseClick(static_cast<VxSetDlg&>(d).okButton(), Qt::LeftButton);
    });
    answers.pressButton(kOk);
    w->onSetting();

    Preferences expected = before;
    expected.save.imagePrefix = QStringLiteral("cap_");
    expected.save.imageSubPath = 1;
    expected.language = QStringLiteral("de");
    expected.states[nelva::test::kNameColumn] = false;
    tagShapeProperty& pen = expected.shapes[nelva::test::kEditedShape];
    pen.width = nelva::test::kEditedWidth;
    pen.color = QColor(QStringLiteral("blue"));
    pen.style = nelva::test::kEditedStyle;
    expected.calibrations.clear();
    compare(held(*w), expected);
    QCOMPARE(w->measureInfo->shapeItemStates(), expected.states);
    QCOMPARE(magnifications(*w->measureBar), QStringList({"NA"}));
    // On disk at once, not only at the close.
    {
      QSettings file = applicationSettings();
      QCOMPARE(file.value(QStringLiteral("SavePrefix_Image")).toString(), QStringLiteral("cap_"));
      QCOMPARE(file.value(QStringLiteral("SettingLang")).toString(), QStringLiteral("de"));
      QCOMPARE(file.beginReadArray(QStringLiteral("Calibration")), 0);
      file.endArray();
    }
    // New shapes of that type take the new pen.
    QCOMPARE(w->shapeProperty(eShapeType(nelva::test::kEditedShape)).width,
             nelva::test::kEditedWidth);

    // Shown again as taken back.
    Preferences next;
    answers.act([&next](QDialog& d) { next = shown(static_cast<VxSetDlg&>(d)); });
    w->onSetting();
    compare(next, expected);
  }

  // After two videos the Options preview and the first quick save of an
  // empty pictures folder both give picture 0001.
  void picturesCountOnFromPicturesWhateverVideosWereRecorded() {
    Window w;
    QTemporaryDir videos;
    w->saveParam.imagePath = folder_->path();
    w->saveParam.videoPath = videos.path();
    QCOMPARE(w->getSaveFileName(true), videos.filePath(QStringLiteral("0001.mp4")));
    QCOMPARE(w->getSaveFileName(true), videos.filePath(QStringLiteral("0002.mp4")));
    const QString preview = optionsPreview(*w);
    QCOMPARE(preview, folder_->filePath(QStringLiteral("0001.jpg")));
    QCOMPARE(w->getSaveFileName(false), folder_->filePath(QStringLiteral("0001.jpg")));
  }

  // Just after a time-lapse its last picture is still being written, not
  // yet in the folder: the Options preview and the next quick save count
  // on past it ("cell_0011.jpg"), never double its name
  // ("cell_0010(1).jpg").  The saver's thread is held in the drawing until
  // they have been asked, so the picture is pending and absent meanwhile.
  void aPictureBeingWrittenHasItsNumberTaken() {
    Window w;
    w->saveParam.imagePath = folder_->path();
    w->saveParam.imagePrefix = QStringLiteral("cell_");
    const auto picture = [this](int number) {
      return folder_->filePath(QStringLiteral("cell_%1.jpg").arg(number, 4, 10, QLatin1Char('0')));
    };
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::gray);
    for (int number = 1; number <= 9; ++number) QVERIFY(image.save(picture(number)));
    VxSavePanel* timeLapse = w->autoCaptureDlg->savePanel();
    timeLapse->setParams(w->saveParam);
    const QString last = timeLapse->getFileName(false);
    QCOMPARE(last, picture(10));
    ImageSaveJob job;
    job.path = last;
    job.image = image;
    // Shared with the saver's thread; should a check below end the test,
    // the gate opens and the save ends before the test does.
    const auto gate = std::make_shared<QSemaphore>();
    job.draw = [gate](QImage&) { gate->acquire(); };
    bool written = false;
    QObject receiver;
    const auto endSave = qScopeGuard([gate] {
      gate->release();
      ImageSaver::shared().finishAll();
    });
    ImageSaver::shared().start(std::move(job), &receiver,
                               [&written](const ImageSaveOutcome& outcome) {
                                 written = outcome.result.ok();
                               });
    QVERIFY(ImageSaver::shared().isPending(last));
    QVERIFY(!QFileInfo::exists(last));

    const QString preview = optionsPreview(*w);
    QCOMPARE(preview, picture(11));
    QCOMPARE(w->getSaveFileName(false), picture(11));
    QVERIFY(!QFileInfo::exists(last));
    gate->release();
    QTRY_VERIFY(written);
    QVERIFY(QFileInfo::exists(last));
  }

  // The page's highlighted row is deleted at once, without a click on it
  // first; with the only calibration gone, a live view measures in pixels
  // and the unit list says so.
  void deletingTheOnlyCalibrationLeavesPixels() {
    Window w;
    w->addCalibration(Calibration{QStringLiteral("10x"), 1e6, eUnitNanometre});
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitNanometre));
    QCOMPARE(w->getUnit(), eUnitNanometre);
    ModalAnswers answers;
    bool deletable = false;
    answers.act([&deletable](QDialog& d) {
      VxCalibManagerPanel* page = static_cast<VxSetDlg&>(d).calibPanel();
      deletable = page->deleteButton()->isEnabled();
      QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
      QTest::mouseClick(static_cast<VxSetDlg&>(d).okButton(), Qt::LeftButton);
    });
    answers.pressButton(kOk);  // Delete: yes
    w->onSetting();
    QVERIFY(deletable);
    QVERIFY(w->calibrations.isEmpty());
    QCOMPARE(magnifications(*w->measureBar), QStringList({"NA"}));
    QCOMPARE(w->getUnit(), eUnitPixel);
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitPixel));
  }

  // A stored entry set aside is on the calibration page, is never used to
  // measure and is still in the file after OK.
  void aSetAsideCalibrationIsShownAndKept() {
    {
      QSettings file = applicationSettings();
      file.setValue(QStringLiteral("CalibrationIndex"), 2);
      file.setValue(QStringLiteral("Calibration/1/Magnification"), QStringLiteral("4X"));
      file.setValue(QStringLiteral("Calibration/1/Resolution"), 1e6);
      file.setValue(QStringLiteral("Calibration/1/Unit"), 2);
      file.setValue(QStringLiteral("Calibration/2/Magnification"), QStringLiteral("bad"));
      file.setValue(QStringLiteral("Calibration/2/Resolution"), 1e6);
      file.setValue(QStringLiteral("Calibration/2/Unit"), QStringLiteral("-2147483648"));
    }
    Window w;
    QCOMPARE(magnifications(*w->measureBar), QStringList({"NA", "4X"}));
    // The chosen entry was set aside: none is in force.
    QCOMPARE(w->measureBar->getMagnifyIndex(), 0);
    QCOMPARE(w->getResolution(), 0.0);
    ModalAnswers answers;
    QStringList rows;
    answers.act([&rows](QDialog& d) {
      auto& preferences = static_cast<VxSetDlg&>(d);
      QTableWidget* table = preferences.calibPanel()->table();
      for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text() + (table->item(row, 0)->font().italic() ? "*" : "");
      QTest::mouseClick(preferences.okButton(), Qt::LeftButton);
    });
    w->onSetting();
    QCOMPARE(rows, QStringList({"4X", "bad*"}));
    QSettings file = applicationSettings();
    QCOMPARE(file.value(QStringLiteral("Calibration/2/Magnification")).toString(), QStringLiteral("bad"));
    QCOMPARE(file.value(QStringLiteral("Calibration/2/Unit")).toString(), QStringLiteral("-2147483648"));
  }

  // A stored entry's other keys and an index with an escaped "/", as a
  // hand or another program writes them: both calibrations are offered,
  // and after an edit of the one with a note and OK, the file holds each
  // entry whole, still usable.
  void storedEntriesStayWholeThroughAnEdit() {
    {
      QFile file(applicationSettings().fileName());
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("[Calibration]\n"
                 "5\\Magnification=4X\n5\\Resolution=1000000\n5\\Unit=2\n5\\Note=by hand\n"
                 "x%2Fy\\Magnification=10X\nx%2Fy\\Resolution=2500000\nx%2Fy\\Unit=2\n");
    }
    {
      Window w;
      QCOMPARE(magnifications(*w->measureBar), QStringList({"NA", "4X", "10X"}));
      ModalAnswers answers;
      answers.act([](QDialog& d) {
        VxCalibManagerPanel* page = static_cast<VxSetDlg&>(d).calibPanel();
        page->table()->setCurrentCell(0, 0);
        page->editCalibration();
        QTest::mouseClick(static_cast<VxSetDlg&>(d).okButton(), Qt::LeftButton);
      });
      answers.act([](QDialog& d) {
        auto& editor = static_cast<VxCalibEditDlg&>(d);
        editor.resolutionEdit()->setText(QStringLiteral("1200000"));
        QTest::mouseClick(editor.okButton(), Qt::LeftButton);
      });
      w->onSetting();
      QCOMPARE(answers.dialogs(), (QStringList{"VxSetDlg", "VxCalibEditDlg"}));
      QSettings file = applicationSettings();
      QCOMPARE(file.value(QStringLiteral("Calibration/1/Resolution")).toDouble(), 1.2e6);
      QCOMPARE(file.value(QStringLiteral("Calibration/1/Note")).toString(),
               QStringLiteral("by hand"));
      QCOMPARE(file.value(QStringLiteral("Calibration/2/Magnification")).toString(),
               QStringLiteral("10X"));
      QCOMPARE(file.value(QStringLiteral("Calibration/2/Resolution")).toDouble(), 2.5e6);
      file.beginGroup(QStringLiteral("Calibration"));
      QCOMPARE(file.childGroups(), (QStringList{"1", "2"}));
      file.endGroup();
    }
    // Read again, as the next start does.
    Window next;
    QCOMPARE(magnifications(*next->measureBar), QStringList({"NA", "4X", "10X"}));
    QCOMPARE(next->calibrations.at(0).otherKeys,
             (QVariantMap{{QStringLiteral("Note"), QStringLiteral("by hand")}}));
  }

  void aLanguageOutsideTheTableIsStoredEmptyAfterOk() {
    Window w;
    w->language = QStringLiteral("../x");
    ModalAnswers answers;
    answers.act([](QDialog& d) {
      QCOMPARE(static_cast<VxSetDlg&>(d).langPanel()->getLanguage(), QString());
      QTest::mouseClick(static_cast<VxSetDlg&>(d).okButton(), Qt::LeftButton);
    });
    w->onSetting();
    QCOMPARE(w->language, QString());
  }

 private:
  std::unique_ptr<QTemporaryDir> folder_;
};

NELVA_TEST_MAIN(TestMainWindowSetting)
#include "test_mainwindow_setting.moc"
