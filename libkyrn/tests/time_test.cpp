// Tests of the time-zone helpers and of the timers.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "../src/timer_rounding.h"
#include "kyrn_file.h"

namespace {

// Switches the process to a time zone for one scope; the named zone when tzdata has it,
// else the equivalent POSIX rule.
class ScopedZone {
public:
    ScopedZone(const std::string& name, const char* posix_rule)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        const bool named = std::ifstream("/usr/share/zoneinfo/" + name).good();
        ::setenv("TZ", named ? name.c_str() : posix_rule, 1);
        ::tzset();
    }
    ~ScopedZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> m_old;
};

struct ZoneCase {
    const char* name;
    const char* posix_rule;
    int expected_offset; // hours now
};

// Zones without daylight saving, so the offset does not depend on the day the test runs.
const ZoneCase k_zones[] = {
    {"UTC", "UTC0", 0},
    {"Asia/Tokyo", "JST-9", 9},
    // Minutes are dropped toward the west: east of UTC the offset loses them, west of UTC the
    // hour is one further west.
    {"Asia/Kolkata", "IST-5:30", 5},
    {"Pacific/Marquesas", "MART9:30", -10},
    {"Asia/Kathmandu", "NPT-5:45", 5},
    // Samoa moved across the date line in 2011 (-11 before): the rule in force now counts.
    {"Pacific/Apia", "WST-13", 13},
};

struct tm make_tm(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

} // namespace

TEST(TimeZone, OffsetPerZone)
{
    for (const ZoneCase& zone : k_zones) {
        SCOPED_TRACE(zone.name);
        ScopedZone scoped(zone.name, zone.posix_rule);
        EXPECT_EQ(get_utc_offset(), zone.expected_offset);
    }
}

TEST(TimeZone, OffsetFollowsDaylightSavingInForceNow)
{
    struct DstCase {
        const char* name;
        const char* posix_rule;
        int standard, summer;
    };
    const DstCase cases[] = {
        {"America/New_York", "EST5EDT,M3.2.0,M11.1.0", -5, -4},
        {"America/St_Johns", "NST3:30NDT,M3.2.0,M11.1.0", -4, -3},
        {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", 1, 2},
    };
    for (const DstCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZone scoped(c.name, c.posix_rule);
        const time_t now = ::time(nullptr);
        struct tm local {};
        ASSERT_NE(::localtime_r(&now, &local), nullptr);
        EXPECT_EQ(get_utc_offset(), local.tm_isdst > 0 ? c.summer : c.standard);
    }
}

TEST(TimeZone, RecordReadAsUtcInEveryZone)
{
    struct Instant {
        struct tm record;
        time_t expected;
    };
    const Instant instants[] = {
        {make_tm(1970, 1, 1, 0, 0, 0), 0},
        {make_tm(1970, 1, 2, 0, 0, 0), 86400},
        {make_tm(2024, 1, 15, 12, 30, 45), 1705321845},  // winter in New York
        {make_tm(2024, 7, 15, 12, 30, 45), 1721046645},  // summer in New York
        {make_tm(2024, 3, 10, 2, 30, 0), 1710037800},    // a local time New York skips
        {make_tm(2024, 11, 3, 1, 30, 0), 1730597400},    // a local time New York has twice
        {make_tm(2024, 2, 29, 23, 59, 59), 1709251199},
    };
    for (const ZoneCase& zone : k_zones) {
        ScopedZone scoped(zone.name, zone.posix_rule);
        for (const Instant& instant : instants) {
            SCOPED_TRACE(std::string(zone.name) + " " + std::to_string(instant.expected));
            const struct tm before = instant.record;
            EXPECT_EQ(tm_to_time_t_utc(&instant.record), instant.expected);
            EXPECT_EQ(before.tm_isdst, instant.record.tm_isdst); // the caller's record stays
        }
    }
    EXPECT_EQ(tm_to_time_t_utc(nullptr), static_cast<time_t>(-1));
}

TEST(TimerRounding, HalvesAwayFromZero)
{
    struct Case {
        double seconds;
        int milliseconds;
    };
    const Case cases[] = {
        {1.2346, 1235}, {1.2344, 1234}, {0.0005, 1},   {0.0004, 0},    {0.0, 0},
        {-0.0005, -1},  {-1.2346, -1235}, {2.5e6, 2147483647}, {-2.5e6, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(kyrn::seconds_to_rounded_milliseconds(c.seconds), c.milliseconds);
    }
}

TEST(Timer, CurrentIsWallClockSeconds)
{
    const double before = static_cast<double>(std::time(nullptr));
    const double now = kyrn_timer_current();
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 2.0);
}

TEST(Timer, LapResetsTheMarkAndElapsedKeepsIt)
{
    kyrn_timer* timer = nullptr;
    kyrn_timer_create(&timer);
    ASSERT_NE(timer, nullptr);
    const double mark = *timer;

    kyrn_timer_sleep(0.02);
    const double elapsed = kyrn_timer_elapsed(timer);
    EXPECT_GE(elapsed, 0.02 - 1e-6);
    EXPECT_EQ(*timer, mark);

    const double lap = kyrn_timer_lap(timer);
    EXPECT_GE(lap, elapsed);
    EXPECT_GE(*timer, mark + lap - 1e-6);

    kyrn_timer_sleep(0.03);
    EXPECT_GE(kyrn_timer_lap_milliseconds(timer), 30);
    const double after_reset = *timer;
    EXPECT_GE(after_reset, mark + 0.05 - 1e-6);
    EXPECT_GE(kyrn_timer_elapsed(timer), 0.0);

    kyrn_timer_destroy(timer);
    kyrn_timer_destroy(nullptr);
}

TEST(Timer, NullArgumentsAreHarmless)
{
    kyrn_timer_create(nullptr);
    EXPECT_EQ(kyrn_timer_lap(nullptr), 0.0);
    EXPECT_EQ(kyrn_timer_elapsed(nullptr), 0.0);
    EXPECT_EQ(kyrn_timer_lap_milliseconds(nullptr), 0);
}

TEST(TimerSleep, WaitsAtLeastTheRequestedTime)
{
    for (double seconds : {0.001, 0.05}) {
        SCOPED_TRACE(seconds);
        kyrn_timer* timer = nullptr;
        kyrn_timer_create(&timer);
        kyrn_timer_sleep(seconds);
        EXPECT_GE(kyrn_timer_elapsed(timer), seconds - 1e-6); // microsecond resolution of the mark
        kyrn_timer_destroy(timer);
    }
}

TEST(TimerSleep, ZeroNegativeAndNanReturnWithoutWaiting)
{
    // Nothing to wait for: each returns at once. The bound (10 s) is far above any scheduling
    // delay however busy the machine, and far below what a wait taken from the value (a minute
    // or more) would cost; a wait without end shows as the test's time-out.
    for (double seconds : {0.0, -0.0, -60.0, -1e300, -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan("")}) {
        SCOPED_TRACE(seconds);
        const auto started = std::chrono::steady_clock::now();
        kyrn_timer_sleep(seconds);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}
