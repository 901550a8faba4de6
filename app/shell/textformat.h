// Printf-style texts from the language files, filled safely.
//
// A few texts are formats: the program fills numbers and names into them.
// Language files are outside input, so a text is used as a format only when
// its conversions are exactly the ones its callers pass: each conversion is
// checked against a signature, one letter per argument ('i' an integer,
// 'f' a floating-point number, 's' a text).  Accepted are "%%" and
// conversions with the flags "-+ #0" (text: "-" alone; integers: no "#"), a
// width and a precision of at most two digits each, and the letters d i
// (integer), f F e E g G (floating point) and s (text).  Anything else -- %n,
// "*", "1$", length modifiers, a conversion too many or too few -- makes the
// text unusable; it is then never handed to a printf.
#ifndef NELVA_SHELL_TEXTFORMAT_H
#define NELVA_SHELL_TEXTFORMAT_H

#include <QList>
#include <QString>

// One value filled into a format.
class FormatArg {
 public:
  enum Kind { Integer, Real, Text };

  FormatArg(int value) : kind_(Integer), integer_(value) {}
  FormatArg(unsigned value) : kind_(Integer), integer_(value) {}
  FormatArg(long value) : kind_(Integer), integer_(value) {}
  FormatArg(long long value) : kind_(Integer), integer_(value) {}
  FormatArg(double value) : kind_(Real), real_(value) {}
  FormatArg(const QString& value) : kind_(Text), text_(value) {}
  FormatArg(const char* utf8) : kind_(Text), text_(QString::fromUtf8(utf8)) {}

  Kind kind() const { return kind_; }
  long long integer() const { return integer_; }
  double real() const { return real_; }
  const QString& text() const { return text_; }
  // The signature letter of this value: 'i', 'f' or 's'.
  char letter() const;
  // The value on its own, as shown when no usable format exists.
  QString plain() const;

 private:
  Kind kind_;
  long long integer_ = 0;
  double real_ = 0.0;
  QString text_;
};

// Whether `format` holds exactly the conversions of `signature`, in order.
bool isCheckedFormat(const QString& format, const char* signature);

// Fills `format` with `args`.  A format that fails the check against the
// arguments' own signature gives the arguments alone, separated by blanks.
// The result is meant for a label that tells rich text from plain text
// (Qt::AutoText): text arguments are HTML-escaped when the format is rich
// text, and a plain format whose result would be taken for rich text (a name
// such as "<b>a</b>.png") is turned into rich text that shows it literally.
QString formatChecked(const QString& format, const QList<FormatArg>& args);

#endif  // NELVA_SHELL_TEXTFORMAT_H
