// What the tests of the translated window share.
//
// StartupTexts is the text table of one start of the program: empty when
// made, the application's (`g_ml`) while it lives, as exe_main's is, so a
// window built meanwhile fills it from the stored language; the table that
// was the application's before is again afterwards.
//
// shippedText(code, key) reads a key's text from a language's file beside
// the built program with the program's own loader, leaving the
// application's table as it was: the text a window in that language must
// show.
//
// Programs that build the window in a language lie in a folder with the
// language files beside them (tests/app/CMakeLists.txt), so the window's
// own start-up reads the stored language as nelva's does.
#ifndef NELVA_TESTS_APP_LANGUAGE_TEST_SUPPORT_H
#define NELVA_TESTS_APP_LANGUAGE_TEST_SUPPORT_H

#include <QString>

#include "nelva_test.h"
#include "shell/main.h"
#include "shell/maploader.h"

namespace nelva::test {

class StartupTexts {
 public:
  StartupTexts() = default;
  // Runs before the table's own destructor, which then leaves `g_ml` be.
  ~StartupTexts() { g_ml = previous_; }
  StartupTexts(const StartupTexts&) = delete;
  StartupTexts& operator=(const StartupTexts&) = delete;

  MapLoader& table() { return texts_; }

 private:
  MapLoader* previous_ = g_ml;
  MapLoader texts_;
};

inline QString shippedText(const QString& code, const char* key) {
  StartupTexts file;
  file.table().loadXML(programFolder() + QStringLiteral("/i18n/") + code + QStringLiteral(".xml"),
                       false);
  return file.table().value(key);
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_LANGUAGE_TEST_SUPPORT_H
