// The UI text table: which language files are read, in which order and
// how, what a malformed or hostile file changes, and the checked format
// texts.
#include <QTextDocument>

#include "nelva_test.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/textformat.h"

// QtTest carries column values as QVariant, so QMetaType has to know this list type before
// addColumn and QFETCH can use it. The macro specialises a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<FormatArg>)

namespace {

using Files = QMap<QString, QByteArray>;  // path below the program folder -> content
using Texts = QMap<QString, QString>;     // key -> expected text ("" for absent)

// A language file whose "all" section holds the given entries, in order.
QByteArray all(const QList<QPair<QString, QString>>& entries) {
  // The entries come as a list of pairs, not a map, because several rows need the same id twice
  // and in a known order. Values are escaped, so a text with quotes or tags stays well-formed XML;
  // ids go in as they are and must not need escaping.
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<texts><all>";
  for (const auto& entry : entries)
    xml += "<str id=\"" + entry.first.toUtf8() + "\" val=\"" + entry.second.toHtmlEscaped().toUtf8() +
           "\"/>";
  return xml + "</all></texts>\n";
}

// A language file whose entry "a" (in "all") is `levels` elements deep, the
// root counted: the root, then wrappers, then the section and the entry.
QByteArray nested(int levels, const QByteArray& text) {
  // Root, section and entry take three levels, so nested(16, ...) writes 13 wrappers: 1 + 13 + 2 =
  // 16. Levels must be at least 3; below that repeated() yields nothing and the file still has
  // three. The text is not escaped here.
  const int wrappers = levels - 3;
  return "<texts>" + QByteArray("<x>").repeated(wrappers) + "<all><str id=\"a\" val=\"" + text +
         "\"/></all>" + QByteArray("</x>").repeated(wrappers) + "</texts>";
}

// A program folder holding the given files.
class ProgramFolder {
 public:
  // Each key's parent folders are made first, so a key such as "i18n/de.xml/x" creates a folder
  // named de.xml. Each QFile closes at the end of its turn, which puts the content on disk before
  // a MapLoader reads it.
  explicit ProgramFolder(const Files& files) {
    for (auto file = files.begin(); file != files.end(); ++file) {
      const QString path = folder_.filePath(file.key());
      QDir().mkpath(QFileInfo(path).path());
      QFile out(path);
      if (out.open(QIODevice::WriteOnly)) out.write(file.value());
    }
  }
  QString path() const { return folder_.path(); }

 private:
  // Deletes the folder with its files when the object goes, so a ProgramFolder has to outlive the
  // init() call that reads from it.
  QTemporaryDir folder_;
};

// Counts the warnings Qt would print on stderr.
class Warnings {
 public:
  // Starts from an empty list, since the list is shared and still holds an earlier instance's
  // lines. While the handler is installed, messages of other types are swallowed. A second
  // instance alive at the same time would clear the first one's lines.
  Warnings() {
    lines_.clear();
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                          const QString& message) {
      if (type == QtWarningMsg) lines_ << message;
    });
  }
  // Puts the earlier handler back, so messages from later tests go where they went before.
  ~Warnings() { qInstallMessageHandler(previous_); }
  const QStringList& lines() const { return lines_; }

 private:
  // Static because the message handler is a plain function pointer: its lambda can capture nothing
  // and so cannot reach an instance.
  static inline QStringList lines_;
  QtMessageHandler previous_;
};

}  // namespace

// QtTest runs each private slot as a test and fills its rows from the slot of the same name ending
// in _data. Every MapLoader here is local to its test, which matters because a living table is
// also reachable through the global g_ml.
class TestMapLoader : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the files on disk, the language code and the texts expected after init(). The
  // values streamed into a row must follow the order of the columns.
  void loadingFollowsTheLanguageAndFallsBackToEnglish_data() {
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("code");
    QTest::addColumn<Texts>("expected");

    // The chosen language is kept where it has a text: "a" is in both files and stays German,
    // while "b" is only in en.xml and is filled from there.
    QTest::newRow("de with en fallback")
        << Files{{"i18n/de.xml", all({{"a", "A-de"}})},
                 {"i18n/en.xml", all({{"a", "A-en"}, {"b", "B-en"}})}}
        << "de" << Texts{{"a", "A-de"}, {"b", "B-en"}};
    // English is the chosen language here, so its entries replace one another in file order:
    // "first" is stored, then "second" overwrites it.
    QTest::newRow("en: a later duplicate wins")
        << Files{{"i18n/en.xml", all({{"a", "first"}, {"a", "second"}})}} << "en"
        << Texts{{"a", "second"}};
    // The same duplicate pair read as a fallback ends the other way. "first" fills the gap left by
    // de.xml, after which "a" is taken and "second" is passed over; "b" keeps its German text for
    // the same reason.
    QTest::newRow("fallback: the first text wins")
        << Files{{"i18n/de.xml", all({{"b", "B-de"}})},
                 {"i18n/en.xml", all({{"a", "first"}, {"a", "second"}, {"b", "B-en"}})}}
        << "de" << Texts{{"a", "first"}, {"b", "B-de"}};
    QTest::newRow("no de.xml: English")
        << Files{{"i18n/en.xml", all({{"a", "A-en"}})}} << "de" << Texts{{"a", "A-en"}};
    QTest::newRow("neither file: empty") << Files{{"i18n/fr.xml", all({{"a", "A-fr"}})}} << "de"
                                         << Texts{{"a", ""}};
    // The entry "a" is complete and stands before the error, yet it must not be used: a file
    // counts as a whole or not at all.
    QTest::newRow("malformed de.xml: nothing of it")
        << Files{{"i18n/de.xml", "<texts><all><str id=\"a\" val=\"A-de\"/><str id=\"b\"</all>"},
                 {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "de" << Texts{{"a", "A-en"}, {"b", ""}};
    // Only the first "all" section counts, and in it only the str elements that are its direct
    // children; "deep" sits one element lower and "second" in a later section.
    QTest::newRow("a second all and a deep str are ignored")
        << Files{{"i18n/en.xml",
                  "<t><all><str id=\"a\" val=\"1\"/><x><str id=\"deep\" val=\"2\"/></x></all>"
                  "<all><str id=\"second\" val=\"3\"/></all></t>"}}
        << "en" << Texts{{"a", "1"}, {"deep", ""}, {"second", ""}};
    // A str in a dlg group gets the group's id and a dot before its own id, giving
    // "IDD_PROMTSAVE.yes". A group counts only directly under dialog, so neither the nested one
    // nor the one in "all" adds a key, with or without the outer prefix.
    QTest::newRow("dialog groups and a str directly in dialog")
        << Files{{"i18n/en.xml",
                  "<t><dialog><dlg id=\"IDD_PROMTSAVE\"><str id=\"yes\" val=\"Y\"/>"
                  "<dlg id=\"IDD_NESTED\"><str id=\"n\" val=\"N\"/></dlg></dlg>"
                  "<str id=\"plain\" val=\"P\"/></dialog>"
                  "<all><dlg id=\"IDD_OUTSIDE\"><str id=\"o\" val=\"O\"/></dlg></all></t>"}}
        << "en"
        << Texts{{"IDD_PROMTSAVE.yes", "Y"}, {"plain", "P"}, {"IDD_NESTED.n", ""},
                 {"IDD_PROMTSAVE.IDD_NESTED.n", ""}, {"IDD_OUTSIDE.o", ""}};
    // The sections stand in the order menu, dialog, string, all. Simply letting the last one in
    // the file win would give "all" and fail the row.
    QTest::newRow("menu beats all, string and dialog")
        << Files{{"i18n/de.xml",
                  "<t><menu><str id=\"a\" val=\"menu\"/></menu><dialog><str id=\"a\" "
                  "val=\"dialog\"/></dialog><string><str id=\"a\" val=\"string\"/></string>"
                  "<all><str id=\"a\" val=\"all\"/></all></t>"}}
        << "de" << Texts{{"a", "menu"}};
    QTest::newRow("sections anywhere, the root named all included")
        << Files{{"i18n/en.xml", "<all><str id=\"a\" val=\"root\"/><x><string><str id=\"b\" "
                                 "val=\"deep section\"/></string></x></all>"}}
        << "en" << Texts{{"a", "root"}, {"b", "deep section"}};
    // A str without an id is stored under the empty key. In a group the prefix is still added,
    // which leaves the key "IDD_X." with its dot at the end.
    QTest::newRow("missing attributes read as empty")
        << Files{{"i18n/en.xml", "<t><all><str val=\"no id\"/><str id=\"no val\"/></all>"
                                 "<dialog><dlg id=\"IDD_X\"><str val=\"group, no id\"/></dlg>"
                                 "</dialog></t>"}}
        << "en" << Texts{{"", "no id"}, {"no val", ""}, {"IDD_X.", "group, no id"}};
    // "ALL" and "STR" are unknown elements and are skipped. The element with "ID" is a proper str
    // that merely lacks an "id", so its text "3" lands under the empty key and not under "c".
    QTest::newRow("names compare case-sensitively")
        << Files{{"i18n/en.xml", "<t><ALL><str id=\"a\" val=\"1\"/></ALL>"
                                 "<all><STR id=\"b\" val=\"2\"/><str ID=\"c\" val=\"3\"/></all></t>"}}
        << "en" << Texts{{"a", ""}, {"b", ""}, {"c", ""}, {"", "3"}};
    QTest::newRow("no i18n folder: the files beside the program")
        << Files{{"de.xml", all({{"a", "A-de"}})}, {"en.xml", all({{"b", "B-en"}})}} << "de"
        << Texts{{"a", "A-de"}, {"b", "B-en"}};
    // The folder's existence decides, not its content: i18n has no de.xml, and the one beside the
    // program is still not consulted.
    QTest::newRow("an i18n folder hides the files beside the program")
        << Files{{"de.xml", all({{"a", "beside"}})}, {"i18n/en.xml", all({{"b", "B-en"}})}}
        << "de" << Texts{{"a", ""}, {"b", "B-en"}};
    // Only the language table's codes name a file.
    QTest::newRow("code ../x: English only")
        << Files{{"x.xml", all({{"a", "outside"}})}, {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "../x" << Texts{{"a", "A-en"}};
    // A file named ".xml" is present on purpose. Building the path from the empty code without
    // checking it would find that file and give "nameless".
    QTest::newRow("empty code: English only")
        << Files{{"i18n/.xml", all({{"a", "nameless"}})}, {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "" << Texts{{"a", "A-en"}};
    // With an unknown code English is read as the chosen language, not as a fallback, so "a" ends
    // as "2"; the fallback rule would have kept "1".
    QTest::newRow("unknown code xx: English only, later duplicates win")
        << Files{{"i18n/xx.xml", all({{"a", "xx"}})},
                 {"i18n/en.xml", all({{"a", "1"}, {"a", "2"}})}}
        << "xx" << Texts{{"a", "2"}};
    // The format needs four levels; a file is refused beyond sixteen, before
    // the document tree (which recursion builds) is made of it.
    QTest::newRow("de.xml 16 levels deep is read")
        << Files{{"i18n/de.xml", nested(16, "A-de")}, {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "de" << Texts{{"a", "A-de"}};
    // One wrapper more than the row before: 1 + 14 + 2 = 17 levels, the smallest depth that is
    // refused.
    QTest::newRow("de.xml 17 levels deep: English")
        << Files{{"i18n/de.xml", nested(17, "A-de")}, {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "de" << Texts{{"a", "A-en"}};
    QTest::newRow("de.xml 30,000 levels deep: English")
        << Files{{"i18n/de.xml", nested(30000, "A-de")}, {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "de" << Texts{{"a", "A-en"}};
    // English has nothing behind it, so refusing it leaves the table without the text.
    QTest::newRow("en.xml 30,000 levels deep: nothing")
        << Files{{"i18n/en.xml", nested(30000, "A-en")}} << "en" << Texts{{"a", ""}};
    // No single piece of this file is deep, so depth has to be counted after expansion. e0 brings
    // three levels, e1 to e5 add three each, and the root makes 19, over the limit of 16.
    QTest::newRow("de.xml deep through its entities: English")
        << Files{{"i18n/de.xml",
                  "<!DOCTYPE texts [<!ENTITY e0 \"<x><all><str id='a' val='A-de'/></all></x>\">"
                  "<!ENTITY e1 \"<x><x><x>&e0;</x></x></x>\">"
                  "<!ENTITY e2 \"<x><x><x>&e1;</x></x></x>\">"
                  "<!ENTITY e3 \"<x><x><x>&e2;</x></x></x>\">"
                  "<!ENTITY e4 \"<x><x><x>&e3;</x></x></x>\">"
                  "<!ENTITY e5 \"<x><x><x>&e4;</x></x></x>\">]><texts>&e5;</texts>"},
                 {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "de" << Texts{{"a", "A-en"}};
    // A language file is a few dozen kilobytes; 4 MiB is read, more is not.
    QTest::newRow("de.xml of 4 MiB is read")
        << Files{{"i18n/de.xml", all({{"a", "A-de"}}).leftJustified(4 << 20, ' ')},
                 {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "de" << Texts{{"a", "A-de"}};
    // The limit is 4 << 20 = 4194304 bytes and this file has one more. The padding is spaces after
    // the root element, which XML allows, so the size alone is what refuses it.
    QTest::newRow("de.xml over 4 MiB: English")
        << Files{{"i18n/de.xml", all({{"a", "A-de"}}).leftJustified((4 << 20) + 1, ' ')},
                 {"i18n/en.xml", all({{"a", "A-en"}})}}
        << "de" << Texts{{"a", "A-en"}};
    QTest::newRow("ptbr is a code of the table")
        << Files{{"i18n/ptbr.xml", all({{"a", "pt-BR"}})}, {"i18n/en.xml", all({{"a", "en"}})}}
        << "ptbr" << Texts{{"a", "pt-BR"}};
  }
  // The warnings of refused files are caught but not checked here; the next test does that. A key
  // that is absent gives an empty string, which compares equal to the "" in the expected texts.
  void loadingFollowsTheLanguageAndFallsBackToEnglish() {
    QFETCH(Files, files);
    QFETCH(QString, code);
    QFETCH(Texts, expected);
    const ProgramFolder program(files);
    Warnings warnings;
    MapLoader table;
    table.init(code, program.path());
    for (auto text = expected.begin(); text != expected.end(); ++text)
      QCOMPARE(table.value(text.key().toUtf8().constData()), text.value());
  }

  // A refused de.xml leaves one line naming its place (line and column
  // where it stopped parsing: for a file nested too deep, the element one
  // level too deep) and why; English fills its texts.
  void aRefusedFileLeavesOneLineNamingIt_data() {
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("start");  // of the line, after the folder
    QTest::addColumn<QString>("reason");
    const QByteArray english = all({{"a", "A-en"}});
    // Three line breaks come before the broken element, so the reported line is 4. The expected
    // start stops at the colon after it and leaves the column open.
    QTest::newRow("does not parse")
        << Files{{"i18n/de.xml", "<t>\n<all>\n  <str id=\"a\" val=\"1\"/>\n  <str id=\"b\" </all>"},
                 {"i18n/en.xml", english}}
        << "/i18n/de.xml:4:" << "not a language file";
    QTest::newRow("17 levels")
        << Files{{"i18n/de.xml", nested(17, "A-de")}, {"i18n/en.xml", english}}
        << "/i18n/de.xml:1:" << "nested deeper than 16";
    // The key puts a file below "de.xml", which makes de.xml itself a folder. Nothing is parsed,
    // so no line or column follows the name, only a colon and a space.
    QTest::newRow("a folder") << Files{{"i18n/de.xml/x", all({{"a", "A-de"}})},
                                       {"i18n/en.xml", english}}
                              << "/i18n/de.xml: " << "not a regular file";
  }
  void aRefusedFileLeavesOneLineNamingIt() {
    QFETCH(Files, files);
    QFETCH(QString, start);
    QFETCH(QString, reason);
    const ProgramFolder program(files);
    Warnings warnings;
    MapLoader table;
    table.init("de", program.path());
    // Exactly one: en.xml is also read in this test and, being sound, must not add a line of its
    // own.
    QCOMPARE(warnings.lines().size(), 1);
    const QString line = warnings.lines().first();
    QVERIFY2(line.startsWith(program.path() + start), qPrintable(line));
    QVERIFY2(line.contains(reason), qPrintable(line));
    QVERIFY(!line.contains('\n'));
    QCOMPARE(table.value("a"), QStringLiteral("A-en"));
  }

  // Nested entities that would expand to gigabytes are refused at once.
  void anEntityBombAddsNothing() {
    // Each entity from a1 on holds ten of the one before it, so "&a9;" stands for 10^9 copies of
    // a0, while the file itself stays small.
    QByteArray entities = "<!ENTITY a0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i)
      entities += "<!ENTITY a" + QByteArray::number(i) + " \"" +
                  QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    const ProgramFolder program(
        {{"i18n/en.xml", "<?xml version=\"1.0\"?><!DOCTYPE t [" + entities +
                             "]><t><all><str id=\"ids_ok\" val=\"&a9;\"/>"
                             "<str id=\"ids_no\" val=\"No\"/></all></t>"}});
    Warnings warnings;
    MapLoader table;
    table.init("en", program.path());
    // "ids_no" uses no entity at all and is still dropped, because the whole file is refused.
    QVERIFY(table.keys().isEmpty());
    QCOMPARE(warnings.lines().size(), 1);
  }

  // English is both the chosen language and the fallback. Reading it a second time as the fallback
  // would show as two warnings instead of one.
  void englishIsReadOnceForEnglish() {
    // A broken en.xml warns once per reading.
    const ProgramFolder program({{"i18n/en.xml", "<broken"}});
    Warnings warnings;
    MapLoader table;
    table.init("en", program.path());
    QCOMPARE(warnings.lines().size(), 1);
    QVERIFY(table.keys().isEmpty());
  }

  // value() returns a reference, so a miss needs a string that outlives the call. Comparing the
  // addresses shows that both misses refer to the same object.
  void twoMissesReturnOneEmptyObject() {
    MapLoader table;
    table.insert("a", "A", false);
    const QString& first = table.value("missing");
    const QString& second = table.value("also missing");
    QVERIFY(first.isEmpty());
    QCOMPARE(&first, &second);
    // The key is taken as UTF-8.
    table.insert(QString::fromUtf8("gr\xc3\xbc\xc3\x9f"), "hello", false);
    // The bytes c3 bc and c3 9f are one character each in UTF-8. Read as Latin-1 they would become
    // four characters, and the lookup would miss.
    QCOMPARE(table.value("gr\xc3\xbc\xc3\x9f"), QStringLiteral("hello"));
  }

  // The last argument decides what happens when the key is already there: true keeps the stored
  // text, so "2" is ignored, and false replaces it with "3". A new key is stored even with true.
  void insertKeepsOrReplaces() {
    MapLoader table;
    table.insert("a", "1", true);
    table.insert("a", "2", true);
    QCOMPARE(table.value("a"), QStringLiteral("1"));
    table.insert("a", "3", false);
    QCOMPARE(table.value("a"), QStringLiteral("3"));
  }

  // The constructor sets g_ml and the destructor clears it again. The inner block ends the table's
  // life before the last check; the first check would fail if a table from an earlier test were
  // still alive.
  void theTableIsTheGlobalOneWhileItLives() {
    QVERIFY(g_ml == nullptr);
    {
      MapLoader table;
      QCOMPARE(g_ml, &table);
    }
    QVERIFY(g_ml == nullptr);
  }

  // Hostile texts of format keys are dropped when loaded, so English fills
  // them; where English has none either, the values alone are shown.
  void hostileFormatTextsFallBack_data() {
    // Each row pairs a refused text with a good English one for the same key. "valuesAlone" is the
    // arguments joined by single spaces, with nothing of either text.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("hostile");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QList<FormatArg>>("args");
    QTest::addColumn<QString>("fromEnglish");
    QTest::addColumn<QString>("valuesAlone");

    const QList<FormatArg> bits{16};
    const QList<FormatArg> path{QStringLiteral("/tmp/a.png")};
    const QList<FormatArg> range{QStringLiteral("10us"), QStringLiteral("5s")};
    const QList<FormatArg> sizes{640, 480, 1920, 1080};
    QTest::newRow("%n") << "ids_bits" << "%d bits%n" << "%d bits" << bits << "16 bits" << "16";
    // Three conversions for one value: printf would read two arguments that were never passed.
    QTest::newRow("%s%s%s") << "ids_savedto" << "%s%s%s" << "No %s" << path
                            << "No /tmp/a.png" << "/tmp/a.png";
    QTest::newRow("%*d") << "ids_bits" << "%*d bits" << "%d bits" << bits << "16 bits" << "16";
    QTest::newRow("%1$d") << "ids_bits" << "%1$d bits" << "%d bits" << bits << "16 bits"
                          << "16";
    QTest::newRow("%99999d") << "ids_bits" << "%99999d" << "%d bits" << bits << "16 bits" << "16";
    // The value alone is "50": the percent sign belongs to the text, as "%%", and goes with it.
    QTest::newRow("%.999f") << "ids_videozoomfloat" << "%.999f %%" << "%.0f %%"
                            << QList<FormatArg>{50.0} << "50 %" << "50";
    // Harmless to printf, but refused all the same, because the user would never see the value.
    QTest::newRow("no conversion") << "ids_bits" << "bits" << "%d bits" << bits << "16 bits"
                                   << "16";
    QTest::newRow("%s for an integer") << "ids_bits" << "%s bits" << "%d bits" << bits
                                       << "16 bits" << "16";
    QTest::newRow("%ld length modifier") << "ids_bits" << "%ld bits" << "%d bits" << bits
                                         << "16 bits" << "16";
    QTest::newRow("a lone % at the end") << "ids_bits" << "%d bits %" << "%d bits" << bits
                                         << "16 bits" << "16";
    // Too few conversions are refused like too many, since the maximum would be lost without
    // notice.
    QTest::newRow("one %s of two") << "ids_exptimeoutofrange" << "at most %s"
                                   << "from %s to %s" << range << "from 10us to 5s"
                                   << "10us 5s";
    QTest::newRow("three of four integers")
        << "ids_videocalibratemax1" << "%d %d %d" << "%dx%d of %dx%d" << sizes
        << "640x480 of 1920x1080" << "640 480 1920 1080";
  }
  // The first half has the refused text in de.xml, and value() must return the English text still
  // unfilled. The second half has it in en.xml itself, so the key ends up absent and format() has
  // only the values to show.
  void hostileFormatTextsFallBack() {
    QFETCH(QString, key);
    QFETCH(QString, hostile);
    QFETCH(QString, english);
    QFETCH(QList<FormatArg>, args);
    QFETCH(QString, fromEnglish);
    QFETCH(QString, valuesAlone);
    const QByteArray name = key.toUtf8();
    {
      const ProgramFolder program(
          {{"i18n/de.xml", all({{key, hostile}})}, {"i18n/en.xml", all({{key, english}})}});
      MapLoader table;
      table.init("de", program.path());
      QCOMPARE(table.value(name.constData()), english);
      QCOMPARE(table.format(name.constData(), args), fromEnglish);
    }
    {
      const ProgramFolder program({{"i18n/en.xml", all({{key, hostile}})}});
      MapLoader table;
      table.init("en", program.path());
      QVERIFY(table.value(name.constData()).isEmpty());
      QCOMPARE(table.format(name.constData(), args), valuesAlone);
    }
  }

  void conversionsAreCheckedAgainstTheSignature_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("accepted");
    // The signature has one letter per value, in order: i for an integer, f for a real, s for a
    // text; "%%" uses none. Width and precision may have two digits at most, so "%99d" passes and
    // "%100d" does not. The literal in the last case is split because a "d" right after "\xa3"
    // would be read as part of the hex escape.
    const QList<std::tuple<const char*, const char*, bool>> cases = {
        {"%d", "i", true},          {"%i", "i", true},          {"%5d", "i", true},
        {"%-05d", "i", true},       {"%+d%%", "i", true},       {"%.2d", "i", true},
        {"%99d", "i", true},        {"%100d", "i", false},      {"%.100d", "i", false},
        {"%#d", "i", false},        {"%u", "i", false},         {"%x", "i", false},
        {"%lld", "i", false},       {"%hd", "i", false},        {"%n", "i", false},
        {"%*d", "i", false},        {"%.*d", "i", false},       {"%1$d", "i", false},
        {"%d", "f", false},         {"%f", "f", true},          {"%.0f", "f", true},
        {"%.f", "f", true},         {"%#g", "f", true},         {"%E", "f", true},
        {"%a", "f", false},         {"%Lf", "f", false},        {"%s", "s", true},
        {"%-20.10s", "s", true},    {"%05s", "s", false},       {"%+s", "s", false},
        {"%ls", "s", false},        {"%c", "s", false},         {"%p", "s", false},
        {"%s %s", "ss", true},      {"%s", "ss", false},        {"%s %s %s", "ss", false},
        {"%%", "", true},           {"100%", "", false},        {"", "", true},
        {"plain", "i", false},      {"%d %f %s", "ifs", true},  {"%d %s %f", "ifs", false},
        {"%\xd9\xa3" "d", "i", false},  // a non-ASCII digit as width
    };
    // An empty signature is written as "nothing" in the row name, so those rows stay readable in
    // the test output.
    for (const auto& [format, signature, accepted] : cases) {
      const QByteArray tag = QByteArray(format) + " as " + (*signature ? signature : "nothing");
      QTest::newRow(tag.constData()) << QString::fromUtf8(format) << signature << accepted;
    }
  }
  void conversionsAreCheckedAgainstTheSignature() {
    QFETCH(QString, format);
    QFETCH(QString, signature);
    QFETCH(bool, accepted);
    QCOMPARE(isCheckedFormat(format, signature.toLatin1().constData()), accepted);
  }

  void acceptedFormatsFillLikePrintf_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<FormatArg>>("args");
    QTest::addColumn<QString>("result");
    // "%5d" pads 2 to five places, which with the space after "x" makes five spaces; "%-4d" pads 3
    // on the right instead.
    QTest::newRow("integers") << "%d x %5d|%-4d|%+d|%03i" << QList<FormatArg>{1, 2, 3, 4, 5}
                              << "1 x     2|3   |+4|005";
    // 9000000000 is beyond a 32-bit int, so a plain "%d" here has to print the full 64-bit value,
    // unlike printf's own.
    QTest::newRow("large integer") << "%d" << QList<FormatArg>{9000000000LL} << "9000000000";
    // 1.005 has no exact binary form and is stored slightly below that value, hence "1.00" and not
    // "1.01".
    QTest::newRow("reals") << "%.0f%% %.2f %g %5.1e" << QList<FormatArg>{50.0, 1.005, 0.5, 1234.5}
                           << "50% 1.00 0.5 1.2e+03";
    // Precision counts characters, not bytes. The last argument has three letters of two bytes
    // each, and "%.2s" keeps two whole letters, where counting bytes would keep only one.
    QTest::newRow("texts") << "[%s][%5s][%-5s][%.2s]"
                           << QList<FormatArg>{"ab", "ab", "ab", QString::fromUtf8("\xc3\xa4\xc3\xb6\xc3\xbc")}
                           << QString::fromUtf8("[ab][   ab][ab   ][\xc3\xa4\xc3\xb6]");
    QTest::newRow("a percent alone") << "100%%" << QList<FormatArg>{} << "100%";
    // 1e308 has 309 digits before the point, and 99 more follow it, so the result is 409
    // characters long and must come out whole.
    QTest::newRow("a huge real stays bounded") << "%.99f" << QList<FormatArg>{1e308}
                                               << QString::asprintf("%.99f", 1e308);
  }
  void acceptedFormatsFillLikePrintf() {
    QFETCH(QString, format);
    QFETCH(QList<FormatArg>, args);
    QFETCH(QString, result);
    QCOMPARE(formatChecked(format, args), result);
  }

  // The text is shown by a label that decides rich or plain by itself.
  void aNameThatLooksLikeMarkupShowsLiterally() {
    MapLoader table;
    table.insert("ids_savedto", "Could not save %s.", false);
    const QString plainFormat = table.format("ids_savedto", {QStringLiteral("<b>a</b>.png")});
    // The HTML step below matches what the label does only if Qt would take this text for rich
    // text, so that is checked first.
    QVERIFY(Qt::mightBeRichText(plainFormat));
    QTextDocument shown;
    shown.setHtml(plainFormat);
    // Had the name gone in unescaped, its tags would be read as markup and the text would come
    // back as "Could not save a.png."
    QCOMPARE(shown.toPlainText(), QStringLiteral("Could not save <b>a</b>.png."));

    // Here the format brings markup of its own. That markup has to stay in force while the tag and
    // the "&" in the name are escaped.
    table.insert("ids_savedto", "<b>Could not save</b> %s", false);
    const QString richFormat = table.format("ids_savedto", {QStringLiteral("<i>&.png")});
    shown.setHtml(richFormat);
    QCOMPARE(shown.toPlainText(), QStringLiteral("Could not save <i>&.png"));

    // Plain names stay plain.
    QCOMPARE(table.format("ids_calibratedlgmagnificationexists", {QStringLiteral("10X")}),
             QStringLiteral("10X"));
  }

  // Both callers of the exposure range message fill minimum, then maximum,
  // whatever stands between the two "%s".
  void theExposureRangeFillsMinimumThenMaximum_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("result");
    QTest::newRow("one run of text") << "From %s to %s." << "From 10us to 5s.";
    QTest::newRow("markup between") << "<p>Minimum %s</p><p>Maximum %s</p>"
                                    << "<p>Minimum 10us</p><p>Maximum 5s</p>";
    // Values go in by position, not by meaning: the first "%s" gets the minimum "10us" even after
    // "Up to". A text for this key therefore has to mention the minimum first.
    QTest::newRow("maximum first in the sentence is still the second value")
        << "Up to %s, from %s" << "Up to 10us, from 5s";
  }
  void theExposureRangeFillsMinimumThenMaximum() {
    QFETCH(QString, format);
    QFETCH(QString, result);
    MapLoader table;
    table.insert("ids_exptimeoutofrange", format, false);
    QCOMPARE(table.format("ids_exptimeoutofrange", {QStringLiteral("10us"), QStringLiteral("5s")}),
             result);
  }

  void theCalibrationQuestionBreaksLinesAtLiteralPairs() {
    MapLoader table;
    // The doubled backslashes put four literal characters, \r\n, into the text, as a language file
    // would hold them. format() turns the group into a single line feed.
    table.insert("ids_videocalibratemax1", "Live %d x %d.\\r\\nLargest %d x %d.", false);
    QCOMPARE(table.format("ids_videocalibratemax1", {640, 480, 1920, 1080}),
             QStringLiteral("Live 640 x 480.\nLargest 1920 x 1080."));
    // Only that text is written so.
    table.insert("ids_bits", "%d\\r\\nbits", false);
    // The same four characters under another key come back untouched.
    QCOMPARE(table.format("ids_bits", {8}), QStringLiteral("8\\r\\nbits"));
  }

  void everyFormatKeyHasItsSignature() {
    QCOMPARE(QByteArray(MapLoader::formatSignature("ids_videocalibratemax1")), QByteArray("iiii"));
    QCOMPARE(QByteArray(MapLoader::formatSignature("ids_videozoomfloat")), QByteArray("f"));
    QCOMPARE(QByteArray(MapLoader::formatSignature("ids_bits")), QByteArray("i"));
    QCOMPARE(QByteArray(MapLoader::formatSignature("ids_savefilefail2")), QByteArray("ss"));
    QCOMPARE(QByteArray(MapLoader::formatSignature("ids_calibratedlgmagnificationexists")),
             QByteArray("s"));
    QCOMPARE(QByteArray(MapLoader::formatSignature("ids_exptimeoutofrange")), QByteArray("ss"));
    // Null marks a key whose text is not a format. That differs from an empty signature, which
    // would describe a format that takes no values.
    QVERIFY(MapLoader::formatSignature("ids_ok") == nullptr);
  }

  void theLanguageTableHoldsNineteenCodes() {
    QCOMPARE(int(std::size(g_langarr)), 19);
    QCOMPARE(QByteArray(g_langarr[0].code), QByteArray("en"));
    // Entry 11 is also where "ptbr" stands in the list of codes below, so name and code are
    // checked to belong together.
    QCOMPARE(QString::fromUcs4(g_langarr[11].name), QString::fromUtf8("Portuguese Brazil (Portugu\xc3\xaas (Brasil))"));
    QStringList codes;
    // Every code of the table has to pass the check that decides whether a code may name a file;
    // otherwise its language could not be loaded.
    for (const LanguageEntry& entry : g_langarr) {
      QVERIFY(MapLoader::isLanguageCode(QString::fromLatin1(entry.code)));
      codes << entry.code;
    }
    QCOMPARE(codes.join(' '),
             QStringLiteral("en bg ca fr de id it ja ko pl pt ptbr ru hans es th hant tr uk"));
    // Near misses: the empty code, wrong case, a path, a file name, an unknown code, and "zh", for
    // which the table has "hans" and "hant" instead.
    for (const char* other : {"", "EN", "../en", "en.xml", "xx", "zh"})
      QVERIFY(!MapLoader::isLanguageCode(QString::fromLatin1(other)));
  }
};

NELVA_TEST_MAIN(TestMapLoader)
#include "test_maploader.moc"
