// A record of an end-to-end test's checks, one line each ("ok" or
// "FAILED" and what was checked), left as a text file in the folder named by
// NELVA_TEST_SHOTS for a person to read beside the pictures.
//
//   CheckLog checks(QStringLiteral("controls.txt"));
//   CHECK(gain == 300, QStringLiteral("gain 300 -> %1").arg(gain));
//
// CHECK needs a CheckLog named `checks` in scope; its text is built before
// the condition runs, so a condition with effects comes first in a variable.
#ifndef NELVA_TESTS_APP_CHECK_LOG_H
#define NELVA_TESTS_APP_CHECK_LOG_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QtTest>

namespace nelva::test {

class CheckLog {
 public:
  explicit CheckLog(QString fileName) : fileName_(std::move(fileName)) {}
  CheckLog(const CheckLog&) = delete;
  CheckLog& operator=(const CheckLog&) = delete;

  bool note(bool passed, const QString& text) {
    lines_ << (passed ? QStringLiteral("ok      ") : QStringLiteral("FAILED  ")) + text;
    return passed;
  }
  ~CheckLog() {
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (shots.isEmpty()) return;
    QDir().mkpath(shots);
    QFile file(QDir(shots).filePath(fileName_));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return;
    QTextStream out(&file);
    for (const QString& line : qAsConst(lines_)) out << line << '\n';
  }

 private:
  QString fileName_;
  QStringList lines_;
};

}  // namespace nelva::test

#define CHECK(condition, text) QVERIFY2(checks.note((condition), (text)), qPrintable(text))

#endif  // NELVA_TESTS_APP_CHECK_LOG_H
