// DateTime: factories and their parts, invalid parts, comparison, time zones and formatting.
#include <QLocale>

#include "KyrnDateTime.h"
#include "base/KyrnDateTimeValue.h"
#include "ScriptDataFixture.h"

namespace {

std::string Parts(const char* expression) {
  return std::string("DateTime@ d = ") + expression +
         "; Script.Print('' + d.Year + '-' + d.Month + '-' + d.Day + ' ' + d.Hour + ':' + d.Minute + ':' + "
         "d.Second + '.' + d.MSecond);";
}

}  // namespace

TEST_F(ScriptDataTest, DateTimeFactoriesGiveTheirParts) {
  struct Case {
    const char* expression;
    const char* parts;
  } const cases[] = {
      {"DateTime(10, 30, 15, 250)", "1899-12-30 10:30:15.250"},
      {"DateTime(2015, 11, 18)", "2015-11-18 0:0:0.0"},
      {"DateTime(2016, 2, 29)", "2016-2-29 0:0:0.0"},
      {"DateTime(2015, 11, 18, 23, 59, 59, 999)", "2015-11-18 23:59:59.999"},
      {"DateTime(1, 1, 1, 0, 0, 0, 1)", "1-1-1 0:0:0.1"},
      {"DateTime(1850, 6, 1, 18, 0, 0, 0)", "1850-6-1 18:0:0.0"},
      {"DateTime(DateTime(9999, 12, 31, 12, 0, 0, 0))", "9999-12-31 12:0:0.0"},
  };
  for (const Case& c : cases) {
    m_raw.clear();
    ASSERT_TRUE(Run("void main() { " + Parts(c.expression) + " }")) << LogText().toStdString();
    EXPECT_EQ(Printed(), QStringList({c.parts})) << c.expression;
  }
}

TEST_F(ScriptDataTest, InvalidPartsAndNullArgumentsRaise) {
  const char* expressions[] = {"DateTime(2015, 2, 29)", "DateTime(2015, 13, 1)", "DateTime(2015, 0, 1)",
                               "DateTime(0, 1, 1)",     "DateTime(24, 0, 0, 0)", "DateTime(0, 60, 0, 0)",
                               "DateTime(0, 0, 0, 1000)", "DateTime(null)",      "DateTime(2015,4,31,0,0,0,0)"};
  for (const char* expression : expressions) {
    m_raw.clear();
    EXPECT_FALSE(Run(std::string("void main() { DateTime@ d = ") + expression + "; Script.Print('made'); }"))
        << expression;
    EXPECT_TRUE(AppException()) << expression << "\n" << LogText().toStdString();
    EXPECT_FALSE(Printed().contains("made"));
  }
  m_raw.clear();
  EXPECT_FALSE(Run("void main() { DateTimeCmp(DateTime(), null); }"));
  EXPECT_TRUE(AppException());
}

TEST_F(ScriptDataTest, DateTimeCmpSaysWhetherTheFirstIsOlder) {
  ASSERT_TRUE(Run(R"(void main() {
    DateTime@ a = DateTime(2015, 11, 18);
    DateTime@ b = DateTime(2015, 11, 19);
    Script.Print("" + (DateTimeCmp(a, a) == Simultaneous) + (DateTimeCmp(a, b) == Old) + (DateTimeCmp(b, a) == Recent));
    Script.Print("" + int(Old) + int(Recent) + int(Simultaneous));
    // Before day 0 the encoding keeps the time as the fraction's absolute value.
    Script.Print("" + (DateTimeCmp(DateTime(1850, 1, 1, 6, 0, 0, 0), DateTime(1850, 1, 1, 18, 0, 0, 0)) == Old));
    Script.Print("" + (DateTimeCmp(DateTime(0, 0, 0, 1), DateTime(0, 0, 0, 0)) == Recent));
  })")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"truetruetrue", "102", "true", "true"}));
}

TEST_F(ScriptDataTest, TimeZoneConversionsWorkOnCopies) {
  ASSERT_TRUE(Run(R"(void main() {
    DateTime@ utc = DateTime(2015, 7, 1, 12, 0, 0, 0);
    DateTime@ local = utc.ToLocalTime();
    Script.Print("" + (local is utc) + " " + utc.Hour + " " + (utc.ToLocalString("yyyy-mm-dd hh:nn:ss") == local.ToString("yyyy-mm-dd hh:nn:ss")));
    DateTime@ back = local.ToUniversalTime();
    Script.Print("" + (DateTimeCmp(back, utc) == Simultaneous));
  })")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"false 12 true", "true"}));
}

TEST(DateTimeFormat, SpecifiersGiveTheirParts) {
  const double value = kyrn_datetime::Compose(kyrn_datetime::EncodeDate(2015, 11, 8),
                                              kyrn_datetime::EncodeTime(9, 5, 7, 42));
  const QLocale locale = QLocale::system();
  struct Case {
    QString format;
    QString text;
  } const cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2015-11-08 09:05:07.042"},
      {"d.m.yy h:n:s z", "8.11.15 9:5:7 42"},
      {"hh:mm", "09:05"},  // m right after an hour is the minute
      {"mm", "11"},
      {"h am/pm", "9 am"},
      {"h AM/PM", "9 AM"},
      {"yyyy 'at' hh\"h\"", "2015 at 09h"},
      {"mmmm", locale.monthName(11, QLocale::LongFormat)},
      {"ddd", locale.dayName(7, QLocale::ShortFormat)},
      {"dddd", locale.dayName(7, QLocale::LongFormat)},
      {"xyz", "x1542"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kyrn_datetime::Format(c.format, value), c.text) << c.format.toStdString();
  }
  const double afternoon = kyrn_datetime::Compose(kyrn_datetime::EncodeDate(2015, 11, 8),
                                                  kyrn_datetime::EncodeTime(12, 30, 0, 0));
  EXPECT_EQ(kyrn_datetime::Format("hh a/p", afternoon), "12 p");
  // The empty format is "c": the date alone at midnight.
  EXPECT_EQ(kyrn_datetime::Format("", kyrn_datetime::EncodeDate(2015, 11, 8)),
            locale.toString(QDate(2015, 11, 8), QLocale::ShortFormat));
}

// Formats of a million letters that a walk back over the rest of the format at every letter
// made take minutes ("a" that starts no am/pm, a run of "d" taken six at a time, a run of a
// letter that is no specifier) are formatted whole. That their time grows in proportion to their
// length is a ratio check of the natives' benchmark (FormatUnmatchedA, FormatLongDayRun,
// FormatLongOtherLetterRun), not a bound on the time here.
TEST(DateTimeFormat, LongFormatsAreFormattedWhole) {
  const double value = kyrn_datetime::EncodeDate(2015, 11, 8);
  constexpr int kLetters = 1 << 20;
  // "a" that starts no am/pm is copied as it is.
  EXPECT_EQ(kyrn_datetime::Format(QString(kLetters, QChar('a')), value), QString(kLetters, QChar('a')));
  // So is a letter that is no specifier, and a specifier after a run of them still counts.
  EXPECT_EQ(kyrn_datetime::Format(QString(kLetters, QChar('x')), value), QString(kLetters, QChar('x')));
  EXPECT_EQ(kyrn_datetime::Format("xxyyyy", value), "xx2015");
  // A run of "d" is the long date for every six letters, then the rest by its length.
  const QString longDate = QLocale::system().toString(QDate(2015, 11, 8), QLocale::LongFormat);
  EXPECT_EQ(kyrn_datetime::Format(QString(kLetters, QChar('d')), value),
            longDate.repeated(kLetters / 6) + kyrn_datetime::Format(QString(kLetters % 6, QChar('d')), value));
  // Runs of "d" longer than six: six at a time, the rest by its length.
  const QLocale locale = QLocale::system();
  EXPECT_EQ(kyrn_datetime::Format("dddddddd", value), locale.toString(QDate(2015, 11, 8), QLocale::LongFormat) + "08");
}

TEST(DateTimeNative, ClientConstructorsCopiesAndDecoding) {
  TKyrnDateTime original(2015, 11, 18, 10, 30, 15, 250);
  TKyrnDateTime copy(original);
  uint16_t parts[7] = {};
  copy.DecodeDateTime(&parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5], &parts[6]);
  EXPECT_EQ(std::vector<uint16_t>(parts, parts + 7), std::vector<uint16_t>({2015, 11, 18, 10, 30, 15, 250}));
  EXPECT_THROW(TKyrnDateTime(static_cast<const TKyrnDateTime*>(nullptr)), std::invalid_argument);
  EXPECT_THROW(TKyrnDateTime(2015, 2, 29), std::invalid_argument);
}
