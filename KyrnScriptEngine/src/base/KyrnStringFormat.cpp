/*
 * Expands a format with a typed argument list without handing the text to a printf-style function.
 * KyrnFormat builds a Parser over the format and arguments and runs it once. Run copies literal
 * text and hands each specifier to Specifier, which reads index, flag, width and precision, then
 * passes type and argument to Convert and pads the result. A shared cursor gives the next
 * argument; an explicit index moves it. Any mismatch throws KyrnFormatError.
 */
#include "base/KyrnStringFormat.h"

#include <QLocale>
#include <cmath>

namespace {

// Widths and precisions beyond this are no sensible format: refused.
constexpr int kMaxField = 1024;
// What a format may add to its own length. Each specifier may pad to kMaxField and take the
// same argument again, so without a bound a short text of a package would ask for gigabytes.
constexpr qsizetype kMaxGrowth = 65536;

[[noreturn]] void Fail(const QString& format) {
  throw KyrnFormatError("Format '" + format.toStdString() + "' invalid or incompatible with argument");
}

class Parser {
 public:
  Parser(const QString& format, const std::vector<KyrnFormatArg>& args) : m_format(format), m_args(args) {}

  QString Run() {
    QString out;
    int i = 0;
    while (i < m_format.size()) {
      const int percent = m_format.indexOf('%', i);
      if (percent < 0) {
        out += m_format.mid(i);
        break;
      }
      out += m_format.mid(i, percent - i);
      i = percent + 1;
      // A lone '%' at the end of the format has no type, so it is refused.
      if (i >= m_format.size()) Fail(m_format);
      if (m_format[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      out += Specifier(i);
      // The check runs after each specifier, so output stops growing once it passes the format's
      // length plus kMaxGrowth.
      if (out.size() > m_format.size() + kMaxGrowth) Fail(m_format);
    }
    return out;
  }

 private:
  // A number or "*" at i; -1 when there is none.
  int Number(int& i) {
    if (i < m_format.size() && m_format[i] == '*') {
      ++i;
      const KyrnFormatArg& arg = Next();
      if (arg.kind != KyrnFormatArg::Integer || arg.integer < 0 || arg.integer > kMaxField) Fail(m_format);
      return int(arg.integer);
    }
    int value = -1;
    while (i < m_format.size() && m_format[i].isDigit()) {
      // The value starts at -1 so that "no number" differs from an explicit 0; "%05d" reads width
      // 5, since '0' is just a digit here.
      value = (value < 0 ? 0 : value) * 10 + m_format[i].digitValue();
      if (value > kMaxField) Fail(m_format);
      ++i;
    }
    return value;
  }

  const KyrnFormatArg& Next() {
    if (m_next >= m_args.size()) Fail(m_format);
    return m_args[m_next++];
  }

  // Leading digits are an index only if a ':' follows. In "%12d" they are not, so i stays put and
  // Number rereads them as the width.
  QString Specifier(int& i) {
    // index ":" (digits only)
    int j = i;
    int index = -1;
    while (j < m_format.size() && m_format[j].isDigit()) {
      index = (index < 0 ? 0 : index) * 10 + m_format[j].digitValue();
      if (index > kMaxField) Fail(m_format);
      ++j;
    }
    if (index >= 0 && j < m_format.size() && m_format[j] == ':') {
      // Later specifiers continue from this index: "%2:d %d" takes arguments 2 and then 3.
      m_next = size_t(index);
      i = j + 1;
    }
    bool left = false;
    if (i < m_format.size() && m_format[i] == '-') {
      left = true;
      ++i;
    }
    const int width = Number(i);
    int precision = -1;
    if (i < m_format.size() && m_format[i] == '.') {
      ++i;
      precision = Number(i);
      // "%.f" has no number after the point and means precision 0.
      if (precision < 0) precision = 0;
    }
    if (i >= m_format.size()) Fail(m_format);
    // Type letters are case-insensitive; hexadecimal digits come out upper case either way.
    const QChar type = m_format[i++].toLower();
    const KyrnFormatArg& arg = Next();
    QString text = Convert(type, arg, precision);
    if (width > text.size()) {
      const QString pad(width - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  QString Convert(QChar type, const KyrnFormatArg& arg, int precision) {
    const QLocale locale = QLocale::system();
    switch (type.unicode()) {
      case 'd':
      case 'u':
      case 'x': {
        if (arg.kind != KyrnFormatArg::Integer) Fail(m_format);
        const bool negative = type == 'd' && arg.integer < 0;
        // Negating in unsigned arithmetic also handles the int64 minimum. 'u' and 'x' keep the low
        // 32 bits, so -1 with %x gives "FFFFFFFF".
        const uint64_t magnitude = type == 'd' ? (negative ? 0 - uint64_t(arg.integer) : uint64_t(arg.integer))
                                               : uint64_t(uint32_t(arg.integer));
        QString digits = QString::number(magnitude, type == 'x' ? 16 : 10).toUpper();
        if (precision > digits.size()) digits = QString(precision - digits.size(), '0') + digits;
        return negative ? '-' + digits : digits;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g': {
        if (arg.kind != KyrnFormatArg::Float) Fail(m_format);
        return Real(type, arg.real, precision, locale);
      }
      default:
        Fail(m_format);  // s, p and anything else: no argument of that kind exists
    }
  }

  static QString Real(QChar type, double value, int precision, const QLocale& locale) {
    // Non-finite values ignore precision; Specifier still pads them to the width.
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    const QString point = locale.decimalPoint();
    auto withPoint = [&](QString text) { return text.replace('.', point); };
    switch (type.unicode()) {
      case 'f':
        return withPoint(QString::number(value, 'f', precision < 0 ? 2 : precision));
      case 'n': {
        QLocale grouped = locale;
        // Unlike 'f', which only swaps the decimal point, 'n' turns on the locale's group
        // separators.
        grouped.setNumberOptions(QLocale::DefaultNumberOptions);
        return grouped.toString(value, 'f', precision < 0 ? 2 : precision);
      }
      case 'm':
        return locale.toCurrencyString(value, QString(), precision < 0 ? 2 : precision);
      case 'e': {
        const int digits = precision < 0 ? 15 : std::max(1, precision);
        // Precision counts significant digits. 1234.5 with %.3e gives "1.23E+03", and the loop
        // pads the exponent to "1.23E+003".
        QString text = QString::number(value, 'E', digits - 1);  // d.dddE+dd
        const int e = text.indexOf('E');
        if (e >= 0 && e + 2 <= text.size()) {
          QString exponent = text.mid(e + 2);
          while (exponent.size() < 3) exponent.prepend('0');
          text = text.left(e + 2) + exponent;
        }
        return withPoint(text);
      }
      default:
        return withPoint(QString::number(value, 'G', precision < 0 ? 15 : std::max(1, precision)));
    }
  }

  // Both are references, so a Parser must not outlive the call that made it, as in KyrnFormat.
  const QString& m_format;
  const std::vector<KyrnFormatArg>& m_args;
  size_t m_next = 0;
};

}  // namespace

QString KyrnFormat(const QString& format, const std::vector<KyrnFormatArg>& args) {
  return Parser(format, args).Run();
}
