// The UI text table: every text the application shows, by key.
//
// Filled once at start-up from XML language files in the folder "i18n"
// beside the program (or beside the program itself when that folder is
// missing): the file of the chosen language first, then "en.xml" for every
// key it leaves out.  Only the codes of the language table name a file; any
// other code loads English alone.  Only a regular file of at most 4 MiB is
// read (a FIFO or a device there would block start-up or never end).  A
// file that does not parse, or nests elements deeper than 16 levels, adds
// nothing and leaves one line on stderr naming the file, line and column;
// one that is not read at all leaves a line naming the file and why.
//
// File format: any root; the first element named "all", "string", "dialog"
// and "menu" (read in that order, wherever it stands) gives one entry per
// direct child <str id="key" val="text"/>; in "dialog", a direct child
// <dlg id="IDD_X"> groups entries as "IDD_X.<id>".  Everything else is
// skipped; a missing attribute reads as empty.
//
// Format texts.  These keys are filled by the program, each with exactly
// these values (see shell/textformat.h for what a conversion may be):
//   "ids_videocalibratemax1"               4 integers: width, height, largest
//                                          width, largest height; a literal
//                                          \r\n in the text is a line break
//   "ids_videozoomfloat"                   1 floating-point number: the zoom
//                                          in percent
//   "ids_bits"                             1 integer: bits per sample
//   "ids_savefilefail2"                    2 texts: the path, then why it
//                                          could not be saved
//   "ids_savedto"                          1 text: the path
//   "ids_calibratedlgmagnificationexists"  1 text: the calibration's name
//   "ids_exptimeoutofrange"                2 texts: the minimum, then the
//                                          maximum exposure time
//   "ids_openimagefail"                    2 texts: the file's name, then
//                                          why it cannot be opened
//   "ids_promptsavenamed"                  1 text: the unsaved image's tab title
//   "ids_quitrecording"                    1 text: the video file's name
//   "ids_quittimelapse"                    1 text: the camera's tab title
//   "ids_calibsetaside"                    1 text: the stored key and value
//                                          out of bounds ("Unit=-3")
//   "ids_imagetoolarge"                    4 integers: the width and height
//                                          an image file claims, the
//                                          megabytes opening it would
//                                          take, the megabytes an open
//                                          may take
//   "ids_imagenoroom"                      3 integers: the megabytes opening
//                                          an image file would take, those
//                                          the images open leave, those
//                                          they may take together
//   "ids_layertoomanyshapes"               1 integer: the most shapes a
//                                          stored layer may bring
//   "ids_layertoomanypoints"               1 integer: the most points a
//                                          stored shape may have
//   "ids_layertextoolong"                  1 integer: the most characters
//                                          a stored text may have
//   "ids_layertoolarge"                    2 integers: the megabytes a
//                                          stored layer's shapes would
//                                          take, those an open may take
// A text with other conversions is dropped when it is inserted, so English
// fills it; every caller fills these keys through `format`.
#ifndef NELVA_SHELL_MAPLOADER_H
#define NELVA_SHELL_MAPLOADER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "shell/textformat.h"

class MapLoader {
 public:
  // An empty table; `g_ml` points at it until it is destroyed.
  MapLoader();
  ~MapLoader();
  MapLoader(const MapLoader&) = delete;
  MapLoader& operator=(const MapLoader&) = delete;

  // Loads the language of the main window's `language` from beside the
  // program.
  void init();
  // The same for a given code and program folder.
  void init(const QString& language, const QString& programFolder);

  // Reads one language file (missing or unreadable: nothing; not a regular
  // file or too large: nothing, and a line on stderr).
  void loadXML(const QString& path, bool onlyIfAbsent);
  // Reads the content of one language file; `name` names it in the message
  // about a file that does not parse.
  void loadXML(const QByteArray& content, const QString& name, bool onlyIfAbsent);

  // Adds one entry; with `onlyIfAbsent` an existing text stays.  A format
  // key's text with the wrong conversions is not stored.
  void insert(const QString& key, const QString& text, bool onlyIfAbsent);

  // The text of the key (UTF-8), or one shared empty string.  The reference
  // lives as long as the table.
  const QString& value(const char* key) const;

  // The text of a format key filled with `args` (the values of the table
  // above, in order).  Without a usable text: the values alone.
  QString format(const char* key, const QList<FormatArg>& args) const;

  QStringList keys() const { return table_.keys(); }

  // The table's texts by key, as a copy another thread may read.
  using Table = QMap<QString, QString>;
  Table table() const { return table_; }
  // How many times the texts of any table changed (GUI thread), or on a
  // thread under a ThisThread, how many times they had when its table was
  // taken.
  static quint64 generation();

  // While one lives, MapLoader::text on its thread reads `table`, taken at
  // `generation`.
  class ThisThread {
   public:
    ThisThread(const Table& table, quint64 generation);
    ~ThisThread();
    ThisThread(const ThisThread&) = delete;
    ThisThread& operator=(const ThisThread&) = delete;

   private:
    const Table* previous_;
    quint64 previousGeneration_;
  };

  // The text of the key in the application's table (`g_ml`), or on a
  // thread under a ThisThread in that one's; one shared empty string while
  // there is none.
  static const QString& text(const char* key);

  // The conversions a format key's text must hold ("iiii", "f", "i", "s",
  // "ss"), or null for a key that is no format.
  static const char* formatSignature(const QString& key);
  // Whether the code is one of the language table's.
  static bool isLanguageCode(const QString& code);

 private:
  QMap<QString, QString> table_;
};

#endif  // NELVA_SHELL_MAPLOADER_H
