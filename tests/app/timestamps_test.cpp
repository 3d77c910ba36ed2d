/*
 * Turns calendar parts into UTC wall-clock times with one helper and checks the two texts written
 * from them, the RFC 3339 form with its optional fraction and the export stamp without one.
 */
#include "app/src/runtime/timestamps.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using vesmar_app::timestamps::format_export_stamp;
using vesmar_app::timestamps::format_rfc3339;

vesmar_app::Clock::Wall at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds extra = {}) {
    return vesmar_app::Clock::Wall(duration_cast<vesmar_app::Clock::Wall::duration>(
        (sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + extra)
            .time_since_epoch()));
}

TEST(Timestamps, Rfc3339WritesTheFractionOnlyWhenThereIsOne) {
    struct Case {
        vesmar_app::Clock::Wall time;
        std::string_view text;
    };
    // The 1969 row lies 0.75 seconds before the epoch and must round down to second 59 plus .25.
    // The 2262 row is the last whole second that fits a signed 64-bit count of nanoseconds.
    const Case cases[] = {
        {at(2026, 12, 5, 9, 4, 7), "2026-12-05T09:04:07Z"},
        {at(2026, 12, 5, 9, 4, 7, milliseconds(7)), "2026-12-05T09:04:07.007Z"},
        {at(2026, 12, 5, 9, 4, 7, milliseconds(500)), "2026-12-05T09:04:07.5Z"},
        {at(2026, 12, 5, 9, 4, 7, nanoseconds(1)), "2026-12-05T09:04:07.000000001Z"},
        {at(1969, 12, 31, 23, 59, 59, milliseconds(250)), "1969-12-31T23:59:59.25Z"},
        {at(2262, 4, 11, 23, 47, 16), "2262-04-11T23:47:16Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*format_rfc3339(c.time), c.text);
    }
}

TEST(Timestamps, ExportStampDropsTheFraction) {
    EXPECT_EQ(format_export_stamp(at(2026, 12, 5, 9, 4, 7, milliseconds(999))), "2026-12-05-090407");
    // Ten characters of date, a dash and six digits, also long before 1970.
    EXPECT_EQ(format_export_stamp(at(1700, 1, 2, 3, 4, 5)).size(), 17u);
}

} // namespace
