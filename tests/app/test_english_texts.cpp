// The shipped English texts: the build puts them beside the program, they
// hold every key the program uses and no other, none is empty, the format
// texts carry exactly their conversions, and the texts the program compares
// with each other differ.
#include <QSet>

#include "nelva_test.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"

namespace {

// Every key the program looks up.
const char* const kKeys[] = {
    "ids_abbrum", "ids_about", "ids_allsupported", "ids_angle",
    "ids_angle3p", "ids_angle4p", "ids_annulus", "ids_appearance",
    "ids_apply", "ids_arc", "ids_arrow", "ids_auto",
    "ids_autoe", "ids_basic", "ids_beilv", "ids_bin",
    "ids_bitdepth", "ids_bits", "ids_blue", "ids_bri",
    "ids_built", "ids_calibrate", "ids_calibratedlgmagnificationexists", "ids_camera",
    "ids_cameralist", "ids_cancel", "ids_capls", "ids_capnum",
    "ids_capres", "ids_capspan", "ids_capspanerr", "ids_capstless",
    "ids_captt", "ids_captterr", "ids_capture", "ids_captureerror",
    "ids_cchar", "ids_circle", "ids_circle2", "ids_circle3",
    "ids_cm", "ids_coloradjust", "ids_colorgray", "ids_con",
    "ids_cool", "ids_cpyrgt", "ids_curve", "ids_customize",
    "ids_cvtgain", "ids_date", "ids_day", "ids_default",
    "ids_defaults", "ids_del", "ids_deleteallitem", "ids_deleteitem",
    "ids_den", "ids_dfc", "ids_dspz", "ids_edf",
    "ids_edit", "ids_ellipse", "ids_en", "ids_errgeneric",
    "ids_expandgain", "ids_exportcsv", "ids_expta", "ids_expti",
    "ids_exptimeoutofrange", "ids_extrigger", "ids_fan", "ids_file",
    "ids_flip", "ids_focus", "ids_format", "ids_frame",
    "ids_framerate", "ids_ftype", "ids_gain", "ids_gamma",
    "ids_glauto", "ids_gray", "ids_green", "ids_high",
    "ids_histogram", "ids_hline", "ids_horz", "ids_hue",
    "ids_in", "ids_inputv", "ids_ioctrl", "ids_ioctrlco",
    "ids_ioctrldl", "ids_ioctrlea", "ids_ioctrlft", "ids_ioctrlg0",
    "ids_ioctrlg1", "ids_ioctrlii", "ids_ioctrlio", "ids_ioctrlip",
    "ids_ioctrlne", "ids_ioctrloc", "ids_ioctrlop", "ids_ioctrlpd",
    "ids_ioctrlpo", "ids_ioctrlpw", "ids_ioctrlsb", "ids_ioctrluo",
    "ids_label", "ids_labelaxis", "ids_layer0", "ids_lightsource",
    "ids_line", "ids_line4", "ids_linecolor", "ids_linestyle",
    "ids_linewidth", "ids_lock", "ids_m", "ids_mau",
    "ids_measurelist", "ids_measurement", "ids_misc", "ids_misclang",
    "ids_miscte", "ids_mm", "ids_month", "ids_name",
    "ids_nameformatnnnn", "ids_nm", "ids_no", "ids_nodevice",
    "ids_none", "ids_object", "ids_off", "ids_ok",
    "ids_open", "ids_option", "ids_parallel", "ids_perimeter",
    "ids_pixel", "ids_point", "ids_polygon", "ids_position",
    "ids_power", "ids_previewfail", "ids_property", "ids_qu",
    "ids_quicksave", "ids_range", "ids_reco", "ids_record",
    "ids_recordfail1", "ids_rect", "ids_red", "ids_res",
    "ids_reset", "ids_rgb", "ids_roi", "ids_sampling",
    "ids_sat", "ids_save", "ids_savefilefail2", "ids_scalebar",
    "ids_seqopt", "ids_sheet2", "ids_sheet3", "ids_sheet4",
    "ids_sheet5", "ids_sheet7", "ids_sheet8", "ids_sheet9",
    "ids_skip", "ids_snap", "ids_srp", "ids_ssec",
    "ids_sshr", "ids_ssmi", "ids_stemp", "ids_stitch",
    "ids_stitchexpand", "ids_stitchfail", "ids_stitchfinish", "ids_stop", "ids_stopdspz",
    "ids_strtdspz", "ids_surpriseremoval", "ids_sw", "ids_tec",
    "ids_text", "ids_time", "ids_toolbarselect", "ids_ttemp",
    "ids_twocircle2p", "ids_twocircles", "ids_type", "ids_ucelsius",
    "ids_um", "ids_unit", "ids_us", "ids_version",
    "ids_vert", "ids_vertical", "ids_vertical3p", "ids_vertical4p",
    "ids_video", "ids_videocalibratemax1", "ids_videostarttimelapse", "ids_videostoptimelapse",
    "ids_videozoomfloat", "ids_vline", "ids_watermark", "ids_whitebalance",
    "ids_width", "ids_year", "ids_yes", "ids_zoom",
    "ids_closecamerafirst", "ids_dfcdone", "ids_savedto",
    "IDD_AUTO.base", "IDD_AUTO.cm", "IDD_AUTO.dir",
    "IDD_AUTO.ef", "IDD_AUTO.for", "IDD_AUTO.pre",
    "IDD_AUTO.sd", "IDD_AUTO.sub", "IDD_AUTO.sv",
    "IDD_AUTO.sw", "IDD_AUTO.time", "IDD_AUTO.tl",
    "IDD_AUTO.tt", "IDD_CALIBRATE.ac", "IDD_CALIBRATE.pi",
    "IDD_CALIBRATE.pm", "IDD_CAMERACOOL.h", "IDD_CAMERACOOL.off",
    "IDD_CAMERACOOL.on", "IDD_CAMERADFC.tip", "IDD_CAMERAEXPOSURE.ll",
    "IDD_CAMERALS.ac50", "IDD_CAMERALS.ac60", "IDD_CAMERALS.dc",
    "IDD_CAMERALS.desc", "IDD_CAMERAMODE.color", "IDD_CAMERAMODE.gray",
    "IDD_CAMERAMODE.neg", "IDD_CAMERAMOTOR.c", "IDD_CAMERAMOTOR.f",
    "IDD_CAMERASPEED.com", "IDD_CAMERASPEED.high", "IDD_CAMERASPEED.low",
    "IDD_CAMERATRIGGER.live", "IDD_CAMERATRIGGER.lp", "IDD_CAMERATRIGGER.si",
    "IDD_CAMERATRIGGER.sq", "IDD_CAMERATRIGGER.tr", "IDD_CAMERATRIGGER.ts",
    "IDD_CAMERATRIGGER.vm", "IDD_CAMERAWB.com", "IDD_CAMERAWB.gl",
    "IDD_CAMERAWB.m", "IDD_CAMERAWB.roi", "IDD_CAMERAWB.tem",
    "IDD_CAMERAWB.tint", "IDD_IOCONTROL.cr", "IDD_IOCONTROL.cs",
    "IDD_IOCONTROL.cv", "IDD_IOCONTROL.dt", "IDD_IOCONTROL.gm",
    "IDD_IOCONTROL.ia", "IDD_IOCONTROL.ls", "IDD_IOCONTROL.oi",
    "IDD_IOCONTROL.om", "IDD_IOCONTROL.ps", "IDD_IOCONTROL.sd",
    "IDD_IOCONTROL.sdm", "IDD_IOCONTROL.sdt", "IDD_IOCONTROL.td",
    "IDD_IOCONTROL.uv", "IDD_LAYER_DELETE.tl", "IDD_MAG.cla",
    "IDD_PROMTSAVE.no", "IDD_PROMTSAVE.yes",
    "IDD_PROP.set", "IDD_SFT.com", "IDD_SFT.con",
    "IDD_SFT.res", "IDD_WAIT.p", "IDD_WAIT.t",
    "nccls", "nccla",
    // The texts of drawing, saving and opening images.
    "ids_bmpimage", "ids_calibrateanyway", "ids_csvfile", "ids_discardshape", "ids_drawnunfinished",
    "ids_fitsimage", "ids_imagedamaged", "ids_imagetoolarge", "ids_imagenoroom", "ids_imagenomemory", "ids_imagetype",
    // What of an opened file is too large or too long to read.
    "ids_imagemetadatatoolarge", "ids_imagetoomanyscans",
    "ids_imageunreadable", "ids_jpegimage", "ids_keepshape", "ids_layertoomanyshapes",
    "ids_layertoomanypoints", "ids_layertextoolong", "ids_layertoolarge", "ids_layerunreadable",
    "ids_openimagefail", "ids_pngimage", "ids_tiffimage", "ids_saveimagetype",
    "ids_savelayertype",
    // A save whose type leaves the measurements out, and a tab being saved.
    "ids_savenolayer", "ids_saving",
    // The label choices of a shape.
    "ids_labelall", "ids_labelnone",
    // The pen width of a line one screen pixel wide at every zoom.
    "ids_hairline",
    // The question before closing names the unsaved image.
    "ids_promptsavenamed",
    // The questions before quitting while the camera still captures.
    "ids_quitrecording", "ids_quittimelapse",
    // Why a stored calibration is set aside.
    "ids_calibsetaside",
    // Why F8 or F9 did nothing.
    "ids_nocameraopen", "ids_recordtriggerrun",
};

// The folder part of NELVA_PATH, without the program's own file name; the texts are looked for
// below it.
QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

}  // namespace

// Loads the English table from the build folder and holds it against what the program expects of
// it. The list kKeys is compared with the loaded keys in both directions, and each key with a
// format signature has its text checked against that signature. Sample arguments are then put
// through format() to see that they land in the right order and with the right units. The table
// texts_ is shared by all tests but loaded again before each one, so none depends on another
// having run. A key added to or removed from the XML file needs the same change in kKeys.
class TestEnglishTexts : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function, so each starts from a freshly loaded table.
  void init() { texts_.init("en", buildFolder()); }

  void theBuildPutsThemBesideTheProgram() {
    // Looks at the file itself, so a build that did not copy the texts is told apart from a file
    // with wrong contents, which the other tests report.
    QVERIFY(QFileInfo(buildFolder() + "/i18n/en.xml").isFile());
  }

  void everyKeyIsThereAndNoOther() {
    QSet<QString> expected;
    for (const char* key : kKeys) {
      // Trimming makes a text of nothing but spaces count as empty. The key is passed as the
      // message because the loop would otherwise not say which one failed.
      QVERIFY2(!texts_.value(key).trimmed().isEmpty(), key);
      expected.insert(QString::fromLatin1(key));
    }
    // Each key is listed once.
    QCOMPARE(expected.size(), int(std::size(kKeys)));
    const QStringList loaded = texts_.keys();
    // Equality of the sets works both ways: a key in the file that kKeys lacks fails here just as
    // a missing one does.
    QCOMPARE(QSet<QString>(loaded.begin(), loaded.end()), expected);
  }

  void theFormatTextsCarryTheirConversions() {
    // A text with other conversions would not have been stored at all.
    for (const char* key : kKeys) {
      // A null signature means the key is not a format text, and its value is not checked here.
      if (const char* signature = MapLoader::formatSignature(key)) {
        // Since a text with the wrong conversions is not stored, such a mistake shows up as an
        // empty value; this check reports it before the signature is compared.
        QVERIFY2(!texts_.value(key).isEmpty(), key);
        QVERIFY2(isCheckedFormat(texts_.value(key), signature), key);
      }
    }
    QCOMPARE(texts_.format("ids_bits", {12}), QStringLiteral("12 bits"));
    // The pattern demands the lower limit before the upper one, so a text that swaps its two
    // arguments fails. The dot does not match a line break, so both must also stand on one line.
    QVERIFY(texts_.format("ids_exptimeoutofrange", {QStringLiteral("10µs"), QStringLiteral("5s")})
                .contains(QRegularExpression("10µs.*5s")));
    // Four numbers in a row are easily mixed up; the text must pair them as 640 x 480 and 1920 x
    // 1080.
    const QString calibrate = texts_.format("ids_videocalibratemax1", {640, 480, 1920, 1080});
    QVERIFY(calibrate.contains("640 x 480") && calibrate.contains("1920 x 1080"));
    // The text must hold a real line break, and no backslash followed by the letter r left over as
    // two plain characters.
    QVERIFY(calibrate.contains('\n') && !calibrate.contains("\\r"));
    // The value is shown without decimals and with a literal percent sign: "50.0%" would not
    // contain "50%".
    QVERIFY(texts_.format("ids_videozoomfloat", {50.0}).contains("50%"));
    const QString failed =
        texts_.format("ids_openimagefail", {QStringLiteral("a.fits"), QStringLiteral("why")});
    // The reason must come last, so nothing may follow the second argument, not even a full stop.
    QVERIFY(failed.contains("a.fits") && failed.endsWith("why"));
    // The numbers are only sample arguments, chosen to be distinct where their order matters:
    // first the two sides, then the size in MB, then the limit.
    QVERIFY(texts_.format("ids_imagetoolarge", {20000, 20000, 3201, 2000})
                .contains(QRegularExpression("20000 x 20000.*3201 MB.*2000 MB")));
    // Three sizes in a fixed order, followed by the advice to close other images, which must stay
    // on the same line as the numbers.
    QVERIFY(texts_.format("ids_imagenoroom", {1700, 1200, 11000})
                .contains(QRegularExpression("1700 MB.*1200 MB.*11000 MB.*Close other images")));
    QVERIFY(texts_.format("ids_imagemetadatatoolarge", {38655, 2000})
                .contains(QRegularExpression("TIFF directory.*38655 MB.*2000 MB")));
    QVERIFY(texts_.format("ids_imagetoomanyscans", {500}).contains("500 scans"));
  }

  void theTextsTheProgramComparesDiffer() {
    // The column texts below are meant to come from this table, so the global pointer is checked
    // first.
    QCOMPARE(g_ml, &texts_);
    const QStringList columns = getInfoList(true);
    QCOMPARE(columns.size(), 19);
    // Two columns with the same text would collapse into one entry and leave fewer than 19.
    QCOMPARE(QSet<QString>(columns.begin(), columns.end()).size(), 19);
    // The set comparison alone would let a single empty text through, since it counts as one
    // distinct entry.
    for (const QString& column : columns) QVERIFY(!column.isEmpty());
    // Code that tells two states apart by their text can no longer do so once a translation makes
    // both texts the same, so these pairs must stay different.
    QVERIFY(texts_.value("ids_edf") != texts_.value("ids_stitch"));
    QVERIFY(texts_.value("ids_strtdspz") != texts_.value("ids_stopdspz"));
  }

 private:
  // One object serves the whole class, and g_ml holds its address while the tests run, so it must
  // not be moved or replaced between them.
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestEnglishTexts)
#include "test_english_texts.moc"
