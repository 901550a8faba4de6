// Fuzz target: a language file read into the UI text table, then every
// format key filled as its callers fill it, with ordinary and with awkward
// values.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "shell/maploader.h"
#include "shell/textformat.h"

namespace {

// Silences the one line a file that does not parse leaves on stderr.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QtMessageHandler installed = qInstallMessageHandler(quiet);
  (void)installed;

  MapLoader table;
  table.loadXML(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)),
                QStringLiteral("fuzz.xml"), false);

  const QString longText(300, QLatin1Char('<'));
  const QList<QList<FormatArg>> argumentSets[] = {
      {{640, 480, 1920, 1080}, {-2147483647 - 1, 0, 2147483647, 12}},
      {{50.0}, {1e308}, {-0.0}},
      {{8}, {16}},
      {{QStringLiteral("/home/u/a.png")}, {longText}},
      {{QStringLiteral("10X")}, {QStringLiteral("%s%n&amp;")}},
      {{QStringLiteral("10us"), QStringLiteral("5s")}, {longText, QString()}},
  };
  const char* const keys[] = {"ids_videocalibratemax1", "ids_videozoomfloat", "ids_bits",
                              "ids_savefilefail2", "ids_calibratedlgmagnificationexists",
                              "ids_exptimeoutofrange"};
  for (int i = 0; i < int(std::size(keys)); ++i) {
    // A stored format text always has exactly its conversions.
    const QString& text = table.value(keys[i]);
    if (!text.isEmpty() && !isCheckedFormat(text, MapLoader::formatSignature(keys[i])))
      std::abort();
    for (const QList<FormatArg>& args : argumentSets[i]) (void)table.format(keys[i], args);
  }
  // Wrong values for a key are shown alone, never printed through it.
  (void)table.format("ids_bits", {QStringLiteral("x")});
  (void)table.format("ids_savefilefail2", {1, 2});
  return 0;
}
