/*
 * Converts between the script's day-count doubles and calendar parts, Qt date-times and formatted
 * text. EncodeDate and EncodeTime validate parts and produce the whole and fractional day, Compose
 * joins them, and ToMSecs rounds any value to milliseconds. Decode, Compare and the Qt conversions
 * all go through ToMSecs, so every reader sees the same rounding. Format decodes once, then walks
 * the format left to right and replaces each specifier run with a part, named in the system
 * locale.
 */
#include "base/KyrnDateTimeValue.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

namespace kyrn_datetime {

namespace {

// Integer twin of kMSecsPerDay, so that the day and time splits use exact integer division and
// remainder.
constexpr int64_t kMSecsPerDayInt = 86400000;
// 1 January 1 to 31 December 9999 lie well inside this many days from day 0.
constexpr double kDayLimit = 3.0e6;
// Day 0 of the encoding: the value 0.0 is midnight at the start of this date.
const QDate kDayZero(1899, 12, 30);

QString Padded(int value, int width) { return QString("%1").arg(value, width, 10, QChar('0')); }

// The first character of a locale format that is neither a letter nor a quote.
QChar SeparatorOf(const QString& format, QChar fallback) {
  for (QChar c : format) {
    // Spaces are skipped too, so a format such as "dd MM yyyy" yields the fallback.
    if (!c.isLetter() && c != '\'' && c != ' ') return c;
  }
  return fallback;
}

QString LongTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  // Drops each whole-word run of t with the blanks before it: "HH:mm:ss t" becomes "HH:mm:ss".
  format.remove(QRegularExpression("\\s*\\bt+\\b"));  // no time-zone name
  return format.trimmed();
}

bool IsTwelveHour(const QString& format) {
  const QString lower = format.toLower();
  // Any of the three markers anywhere in the format switches every h in it to 12-hour form.
  return lower.contains("am/pm") || lower.contains("a/p") || lower.contains("ampm");
}

// The length of the run of one letter at `at`, counted up to `limit`.
int RunLength(const QString& format, int at, int limit) {
  const QChar letter = format[at].toLower();
  int n = 1;
  while (n < limit && at + n < format.size() && format[at + n].toLower() == letter) ++n;
  return n;
}

// A run of "d" takes at most six letters at a time, each of the others its whole run: counting
// further than needed would go over a long run of "d" again for every six of them.
constexpr int kLongestDayRun = 7;

}  // namespace

double EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  // QDate accepts years beyond 9999, so the narrower range of the encoding is checked here as
  // well.
  if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) {
    throw ConversionError("Invalid argument to date encode");
  }
  // Days from kDayZero, negative before it: EncodeDate(1900, 1, 1) gives 2.0.
  return double(kDayZero.daysTo(QDate(year, month, day)));
}

double EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec) {
  if (hour >= 24 || minute >= 60 || second >= 60 || msec >= 1000) {
    throw ConversionError("Invalid argument to time encode");
  }
  // Fraction of a day: 18:00:00.000 gives 64800000 / 86400000 = 0.75.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
}

// Before day 0 the time is subtracted: day -1 at 06:00 is -1 - 0.25 = -1.25.
double Compose(double date, double time) { return date < 0 ? date - time : date + time; }

int64_t ToMSecs(double value) {
  // Refusing non-finite or huge values keeps the product inside llround's range and the day count
  // inside QDate's.
  if (!std::isfinite(value) || std::fabs(value) > kDayLimit) {
    throw ConversionError("Invalid date-time value");
  }
  const int64_t total = std::llround(value * kMSecsPerDay);
  // A negative total keeps its signed day and the magnitude of its fraction as a positive time:
  // -1.25 gives total -108000000, days -1, time 21600000, and -64800000 in all.
  const int64_t days = total / kMSecsPerDayInt;  // toward zero
  const int64_t time = (total < 0 ? -total : total) % kMSecsPerDayInt;
  return days * kMSecsPerDayInt + time;
}

Parts Decode(double value) {
  const int64_t msecs = ToMSecs(value);
  int64_t days = msecs / kMSecsPerDayInt;
  int64_t time = msecs % kMSecsPerDayInt;
  // The remainder rounds toward zero and is negative before day 0, so one day is borrowed:
  // -64800000 gives days 0 and time -64800000, then day -1 at 21600000 ms, which is 06:00.
  if (time < 0) {
    time += kMSecsPerDayInt;
    --days;
  }
  const QDate date = kDayZero.addDays(days);
  Parts parts;
  parts.Year = uint16_t(date.year());
  parts.Month = uint16_t(date.month());
  parts.Day = uint16_t(date.day());
  parts.Hour = uint16_t(time / 3600000);
  parts.Minute = uint16_t(time / 60000 % 60);
  parts.Second = uint16_t(time / 1000 % 60);
  parts.MSecond = uint16_t(time % 1000);
  return parts;
}

QDateTime ToQDateTime(double value, Qt::TimeSpec spec) {
  const Parts p = Decode(value);
  return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSecond), spec);
}

double FromQDateTime(const QDateTime& dateTime) {
  const QDate date = dateTime.date();
  const QTime time = dateTime.time();
  // The year is checked before the uint16_t casts, which would wrap a year outside that range.
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
    throw ConversionError("Invalid argument to date encode");
  }
  return Compose(EncodeDate(uint16_t(date.year()), uint16_t(date.month()), uint16_t(date.day())),
                 EncodeTime(uint16_t(time.hour()), uint16_t(time.minute()), uint16_t(time.second()),
                            uint16_t(time.msec())));
}

double Now() { return FromQDateTime(QDateTime::currentDateTime()); }

// Decodes as UTC, lets Qt shift to local wall-clock time and encodes again; it throws when the
// shift leaves years 1 to 9999.
double UniversalToLocal(double value) { return FromQDateTime(ToQDateTime(value, Qt::UTC).toLocalTime()); }

double LocalToUniversal(double value) { return FromQDateTime(ToQDateTime(value, Qt::LocalTime).toUTC()); }

int Compare(double a, double b) {
  const int64_t x = ToMSecs(a);
  const int64_t y = ToMSecs(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

QString Format(const QString& requested, double value) {
  // An empty format means "c": the short date, with the long time unless it is midnight.
  const QString format = requested.isEmpty() ? QStringLiteral("c") : requested;
  const Parts p = Decode(value);
  const QDate date(p.Year, p.Month, p.Day);
  const QTime time(p.Hour, p.Minute, p.Second, p.MSecond);
  const QLocale locale = QLocale::system();
  const bool twelveHour = IsTwelveHour(format);
  const QChar dateSeparator = SeparatorOf(locale.dateFormat(QLocale::ShortFormat), '/');
  const QChar timeSeparator = SeparatorOf(locale.timeFormat(QLocale::ShortFormat), ':');
  const auto longTime = [&] { return locale.toString(time, LongTimeFormat(locale)); };
  const auto shortDate = [&] { return locale.toString(date, QLocale::ShortFormat); };

  QString out;
  bool afterHour = false;  // an "m" right after an hour means minutes
  int i = 0;
  // Each branch advances i past what it consumed, so the loop stays linear in the length of the
  // format.
  while (i < format.size()) {
    const QChar c = format[i];
    const QChar lower = c.toLower();
    if (c == '"' || c == '\'') {
      // An unclosed quote copies the rest of the format and ends the loop, since i becomes size +
      // 1.
      const int end = format.indexOf(c, i + 1);
      const int stop = end < 0 ? format.size() : end;
      out += format.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    if (c == '/') {
      out += dateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += timeSeparator;
      ++i;
      continue;
    }
    // Markers match in any case; the case of their first letter sets the case of am/pm and a/p,
    // while ampm uses the locale's texts as they are.
    if (lower == 'a') {
      const QStringView rest = QStringView(format).mid(i);
      if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
        const bool upper = c.isUpper();
        const QString text = p.Hour < 12 ? "am" : "pm";
        out += upper ? text.toUpper() : text;
        i += 5;
      } else if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
        const QString text = p.Hour < 12 ? "a" : "p";
        out += c.isUpper() ? text.toUpper() : text;
        i += 3;
      } else if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
        out += p.Hour < 12 ? locale.amText() : locale.pmText();
        i += 4;
      } else {
        // A lone a is literal and, unlike a marker, leaves afterHour as it was.
        out += c;
        ++i;
        continue;
      }
      afterHour = false;
      continue;
    }
    // Any other letter stands for itself: its run is not counted (a run of a million "x" would
    // be counted again at every letter of it).
    if (!QStringView(u"dmyhnsztc").contains(lower)) {
      out += c;
      ++i;
      continue;
    }
    // Runs of d stop counting at seven and consume at most six, so seven or more d give the dddddd
    // long date and the rest start a new run.
    const int n = RunLength(format, i, lower == 'd' ? kLongestDayRun : format.size());
    bool specifier = true;
    bool hour = false;
    switch (lower.unicode()) {
      case 'd':
        if (n == 1) out += QString::number(p.Day);
        else if (n == 2) out += Padded(p.Day, 2);
        else if (n == 3) out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
        else if (n == 4) out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
        else if (n == 5) out += shortDate();
        else out += locale.toString(date, QLocale::LongFormat);
        break;
      case 'm':
        // An m after an hour specifier is minutes, even across ":" or quoted text: "h:mm" gives
        // 9:05, while "mm" alone gives the month.
        if (afterHour) out += n >= 2 ? Padded(p.Minute, 2) : QString::number(p.Minute);
        else if (n == 1) out += QString::number(p.Month);
        else if (n == 2) out += Padded(p.Month, 2);
        else if (n == 3) out += locale.monthName(p.Month, QLocale::ShortFormat);
        else out += locale.monthName(p.Month, QLocale::LongFormat);
        break;
      case 'y':
        // One or two y give the last two digits, three or more the full year in four digits.
        out += n <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4);
        break;
      case 'h': {
        int h = p.Hour;
        // Hours 0 and 12 both show as 12 in 12-hour form, and 13 shows as 1.
        if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
        out += n >= 2 ? Padded(h, 2) : QString::number(h);
        hour = true;
        break;
      }
      case 'n':
        out += n >= 2 ? Padded(p.Minute, 2) : QString::number(p.Minute);
        break;
      case 's':
        out += n >= 2 ? Padded(p.Second, 2) : QString::number(p.Second);
        break;
      case 'z':
        out += n >= 3 ? Padded(p.MSecond, 3) : QString::number(p.MSecond);
        break;
      case 't':
        out += n == 1 ? locale.toString(time, QLocale::ShortFormat) : longTime();
        break;
      case 'c':
        out += shortDate();
        // Only at exactly midnight is the time left out.
        if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.MSecond != 0) out += ' ' + longTime();
        break;
      default:
        specifier = false;
        break;
    }
    if (specifier) {
      afterHour = hour;
      i += (lower == 'd' && n > 6) ? 6 : n;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace kyrn_datetime
