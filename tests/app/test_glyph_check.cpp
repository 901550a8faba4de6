// The glyph check of the window tests (glyph_check.h): the scripts of the
// language files draw in the application's font with the fonts
// scripts/install-deps installs, a character no font has is named, and the
// walk over a window reads the texts it shows and only those.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "glyph_check.h"
#include "nelva_test.h"
#include "shell/main.h"

namespace {

// An Egyptian hieroglyph: a script none of the installed fonts covers.
const QString kNoFont = QString::fromUcs4(U"\U00013000");

}  // namespace

class TestGlyphCheck : public QObject {
  Q_OBJECT

 private slots:
  void theLanguagesScriptsDraw_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin") << QStringLiteral("Weißabgleich, Açúcar, Łódź, Işık, Ñ");
    QTest::newRow("Cyrillic") << QStringLiteral("Баланс білого, Експозиция");
    QTest::newRow("Japanese") << QStringLiteral("ホワイトバランス、露光時間");
    QTest::newRow("Korean") << QStringLiteral("화이트 밸런스 노출 시간");
    QTest::newRow("Simplified Chinese") << QStringLiteral("白平衡，曝光时间");
    QTest::newRow("Traditional Chinese") << QStringLiteral("白平衡，曝光時間，設定");
    QTest::newRow("Thai, marks on marks") << QStringLiteral("สมดุลแสงขาว ที่นี่ เวลาเปิดรับแสง");
    QTest::newRow("line breaks and tabs") << QStringLiteral("a\r\nb\tc");
    for (const LanguageEntry& entry : g_langarr)
      QTest::newRow(entry.code) << QString::fromUcs4(entry.name);
  }
  void theLanguagesScriptsDraw() {
    QFETCH(QString, text);
    const QStringList missing = nelva::test::missingGlyphs(text, QApplication::font());
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
  }

  void aCharacterWithoutAFontIsNamed() {
    QCOMPARE(nelva::test::missingGlyphs(QStringLiteral("a") + kNoFont + QStringLiteral("b"),
                                        QApplication::font()),
             QStringList({kNoFont}));
    QFont bold = QApplication::font();
    bold.setBold(true);
    QCOMPARE(nelva::test::missingGlyphs(kNoFont + QStringLiteral(" 白 ") + kNoFont, bold),
             QStringList({kNoFont}));
  }

  void theWalkReadsWhatIsShown() {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    layout->addWidget(new QLabel(QStringLiteral("白平衡")));
    layout->addWidget(new QLabel(QStringLiteral("<b>") + kNoFont + QStringLiteral("</b>")));
    auto* hidden = new QLabel(kNoFont);
    layout->addWidget(hidden);
    hidden->hide();
    auto* list = new QComboBox;
    list->addItems({QStringLiteral("one"), kNoFont});
    layout->addWidget(list);
    auto* button = new QPushButton(QStringLiteral("OK"));
    button->setToolTip(kNoFont);
    layout->addWidget(button);
    root.show();

    const QStringList undrawn = nelva::test::undrawnTexts(root);
    QCOMPARE(undrawn.size(), 3);
    QVERIFY(undrawn[0].startsWith(QStringLiteral("QLabel text")));
    QVERIFY(undrawn[1].startsWith(QStringLiteral("QComboBox entry")));
    QVERIFY(undrawn[2].startsWith(QStringLiteral("QPushButton tool tip")));
  }
};

NELVA_TEST_MAIN(TestGlyphCheck)
#include "test_glyph_check.moc"
