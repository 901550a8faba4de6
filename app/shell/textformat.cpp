// The checked printf-style formatter of language texts.
#include "shell/textformat.h"

#include <QTextDocument>
#include <optional>
#include <vector>

namespace {

// One piece of a parsed format: literal text, or one conversion.
struct Piece {
  QString literal;       // when conversion is 0
  char conversion = 0;   // d i f F e E g G s
  QString flags;
  int width = -1;        // -1: none
  int precision = -1;    // -1: none
};

// conversion stays 0, which is how formatChecked tells a literal from something to fill.
Piece literalPiece(const QString& text) {
  Piece piece;
  piece.literal = text;
  return piece;
}

// Folds the accepted conversions into the signature's letters, so "%d" and "%i" both satisfy an
// 'i'. Everything else, such as the 'n' of "%n", the '*' of "%*d" or the 'l' of "%ld", gives 0,
// which parse refuses.
char letterOf(char conversion) {
  switch (conversion) {
    case 'd':
    case 'i':
      return 'i';
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      return 'f';
    case 's':
      return 's';
    default:
      return 0;
  }
}

// Reads at most two decimal digits at `at`; more digits fail.
bool readNumber(const QString& text, int& at, int& number) {
  // Stays -1 when no digit follows, so an absent number differs from a written 0. `at` ends on the
  // first character that is not a digit.
  number = -1;
  int digits = 0;
  int value = 0;
  // isDigit also accepts the digits of other scripts, for which subtracting '0' would give a wrong
  // value; the bound keeps to ASCII.
  while (at < text.size() && text[at].isDigit() && text[at].unicode() < 0x80) {
    if (++digits > 2) return false;
    value = value * 10 + (text[at].unicode() - '0');
    ++at;
  }
  if (digits > 0) number = value;
  return true;
}

// Splits `format` into pieces when its conversions match `signature`.
std::optional<std::vector<Piece>> parse(const QString& format, const char* signature) {
  // With signature "f", "%05.2f s" gives a conversion piece with flags "0", width 5, precision 2
  // and letter 'f', then the literal " s". With signature "i" or "ff" the same text gives nullopt.
  std::vector<Piece> pieces;
  QString literal;
  const char* expected = signature;
  int at = 0;
  while (at < format.size()) {
    const QChar c = format[at++];
    if (c != QLatin1Char('%')) {
      literal += c;
      continue;
    }
    // Becomes a single '%' in the literal. Literal pieces are appended to the result as they are
    // and never reach a printf, so it needs no doubling there.
    if (at < format.size() && format[at] == QLatin1Char('%')) {
      literal += QLatin1Char('%');
      ++at;
      continue;
    }
    Piece conversion;
    while (at < format.size() && QStringLiteral("-+ #0").contains(format[at])) {
      // Repeated flags count too: a sixth flag character fails the format.
      if (conversion.flags.size() >= 5) return std::nullopt;
      conversion.flags += format[at++];
    }
    if (!readNumber(format, at, conversion.width)) return std::nullopt;
    if (at < format.size() && format[at] == QLatin1Char('.')) {
      ++at;
      if (!readNumber(format, at, conversion.precision)) return std::nullopt;
      if (conversion.precision < 0) conversion.precision = 0;  // "%.f" means precision 0
    }
    // Checked before the cast to char, which would drop the high byte: U+0164 would otherwise pass
    // as 'd' (0x64).
    if (at >= format.size() || format[at].unicode() >= 0x80) return std::nullopt;
    conversion.conversion = static_cast<char>(format[at++].unicode());
    const char letter = letterOf(conversion.conversion);
    // At the end of the signature *expected is 0, which no accepted letter equals, so a surplus
    // conversion fails here and the pointer never moves past the terminator.
    if (letter == 0 || *expected != letter) return std::nullopt;
    ++expected;
    // Flags whose meaning printf leaves undefined for the conversion.
    for (const QChar flag : conversion.flags) {
      if (letter == 's' && flag != QLatin1Char('-')) return std::nullopt;
      if (letter == 'i' && flag == QLatin1Char('#')) return std::nullopt;
    }
    if (!literal.isEmpty()) pieces.push_back(literalPiece(literal));
    literal.clear();
    pieces.push_back(conversion);
  }
  // Signature letters left over mean the format has too few conversions.
  if (*expected != 0) return std::nullopt;
  if (!literal.isEmpty()) pieces.push_back(literalPiece(literal));
  return pieces;
}

// Builds the printf specification anew from checked parts, so no stretch of the language text
// itself is passed on. The length must suit the argument: "ll" for the long long of
// FormatArg::integer, nothing for a double. Flags "0", width 5 and 'i' with "ll" give "%05lld".
QString numberSpec(const Piece& piece, const char* length) {
  QString spec = QStringLiteral("%") + piece.flags;
  if (piece.width >= 0) spec += QString::number(piece.width);
  if (piece.precision >= 0) spec += QLatin1Char('.') + QString::number(piece.precision);
  spec += QLatin1String(length);
  spec += QLatin1Char(piece.conversion == 'i' ? 'd' : piece.conversion);
  return spec;
}

// The argument's kind must fit the conversion. formatChecked ensures it by parsing against the
// signature made from the same arguments.
QString fill(const Piece& piece, const FormatArg& arg, bool escapeText) {
  switch (arg.kind()) {
    case FormatArg::Integer:
      return QString::asprintf(numberSpec(piece, "ll").toLatin1().constData(), arg.integer());
    case FormatArg::Real:
      return QString::asprintf(numberSpec(piece, "").toLatin1().constData(), arg.real());
    case FormatArg::Text: {
      // Texts are cut and padded here without printf, so width and precision count QChars, not
      // bytes: "%-6.3s" with "abcdef" gives "abc" and three blanks. Escaping comes last, so an
      // entity such as "&lt;" is neither cut in two nor counted as four characters.
      QString text = arg.text();
      if (piece.precision >= 0) text.truncate(piece.precision);
      const int padding = piece.width - text.size();
      if (padding > 0) {
        if (piece.flags.contains(QLatin1Char('-')))
          text += QString(padding, QLatin1Char(' '));
        else
          text.prepend(QString(padding, QLatin1Char(' ')));
      }
      return escapeText ? text.toHtmlEscaped() : text;
    }
  }
  return QString();
}

}  // namespace

char FormatArg::letter() const {
  switch (kind_) {
    case Integer:
      return 'i';
    case Real:
      return 'f';
    case Text:
      return 's';
  }
  return 0;
}

QString FormatArg::plain() const {
  switch (kind_) {
    case Integer:
      return QString::number(integer_);
    // QString::number shows six significant digits by default: 1234567.0 becomes "1.23457e+06".
    case Real:
      return QString::number(real_);
    case Text:
      return text_;
  }
  return QString();
}

bool isCheckedFormat(const QString& format, const char* signature) {
  // A null signature counts as empty: the format may then hold no conversion, though "%%" is still
  // accepted.
  return parse(format, signature ? signature : "").has_value();
}

QString formatChecked(const QString& format, const QList<FormatArg>& args) {
  QByteArray signature;
  for (const FormatArg& arg : args) signature += arg.letter();
  const std::optional<std::vector<Piece>> pieces = parse(format, signature.constData());

  QString result;
  // Decided from the format alone, before any value is in, so a value cannot switch its own
  // escaping on or off. It is false for an unusable format, whose joined values then go through
  // the plain-text check below.
  const bool richFormat = pieces && Qt::mightBeRichText(format);
  if (pieces) {
    // A successful parse means one conversion for each argument, so args[next++] stays in range.
    int next = 0;
    for (const Piece& piece : *pieces)
      result += piece.conversion ? fill(piece, args[next++], richFormat) : piece.literal;
  } else {
    QStringList values;
    for (const FormatArg& arg : args) values << arg.plain();
    result = values.join(QLatin1Char(' '));
  }
  // The order matters: escaping after the line breaks were replaced would show "<br>" as text.
  if (!richFormat && Qt::mightBeRichText(result)) {
    // The values made it look like markup: show it as the plain text it is.
    result = QStringLiteral("<p>") +
             result.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
             QStringLiteral("</p>");
  }
  return result;
}
