#pragma once
// The date-time value of the script type DateTime: a double counting days from 30 December
// 1899, the time of day as the fraction (the encoding scripts and files of the system share).
// Encoding refuses parts that form no valid date or time; decoding rounds to the millisecond.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <stdexcept>

#include "KyrnScriptExport.h"

namespace kyrn_datetime {

// Raised for parts that form no valid date or time.
class ConversionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Parts {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSecond = 0;
};

constexpr double kMSecsPerDay = 86400000.0;

// Throw ConversionError for year outside 1..9999, month outside 1..12, a day past the month.
double EncodeDate(uint16_t year, uint16_t month, uint16_t day);
// Throw ConversionError for hour >= 24, minute or second >= 60, millisecond >= 1000.
double EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec);
// A date plus a time of day; before day 0 the fraction counts the other way, as the encoding
// keeps the time of day as the absolute value of the fraction.
double Compose(double date, double time);
Parts Decode(double value);

// Milliseconds since day 0, rounded: the value as the decoder sees it.
int64_t ToMSecs(double value);
// Local or universal wall-clock time of a value, and back.
QDateTime ToQDateTime(double value, Qt::TimeSpec spec);
double FromQDateTime(const QDateTime& dateTime);

double Now();
double UniversalToLocal(double value);
double LocalToUniversal(double value);

// -1, 0 or 1; values less than a millisecond apart are equal.
int Compare(double a, double b);

// Formats with the specifiers scripts use (d, dd, ddd, dddd, ddddd, dddddd, m ... mmmm,
// yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, c, am/pm, a/p, ampm, "/", ":", quoted text),
// with the names and separators of the user's locale.
QString Format(const QString& format, double value);

}  // namespace kyrn_datetime
