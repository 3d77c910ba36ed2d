/*
 * Turns a wall-clock instant into text in two forms, one for records and one for file names. Both
 * go through split, which breaks the instant into calendar and clock fields, and the variants that
 * take a Clock read it once and pass the instant on.
 */
#include "app/src/runtime/timestamps.h"

#include "app/src/messages/messages.h"

#include <fmt/format.h>

namespace vesmar_app::timestamps {
namespace {

struct Parts {
    int year;
    unsigned month, day;
    long hours, minutes, seconds;
    long long nanoseconds;
};

Parts split(Clock::Wall time) {
    using namespace std::chrono;
    const auto nanos = time_point_cast<nanoseconds>(time);
    // Rounds down, not toward zero, so an instant before 1970 still gets the day it belongs to and
    // a time of day that is not negative.
    const auto day = floor<days>(nanos);
    const year_month_day date{day};
    const hh_mm_ss clock{nanos - day};
    return Parts{static_cast<int>(date.year()),
                 static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()),
                 static_cast<long>(clock.hours().count()),
                 static_cast<long>(clock.minutes().count()),
                 static_cast<long>(clock.seconds().count()),
                 static_cast<long long>(clock.subseconds().count())};
}

} // namespace

vesmar_core::Result<std::string> format_rfc3339(Clock::Wall time) {
    const Parts p = split(time);
    if (p.year < 0 || p.year > 9999) {
        return vesmar_core::fail(messages::kDateUnavailable);
    }
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", p.year, p.month, p.day, p.hours,
                                   p.minutes, p.seconds);
    if (p.nanoseconds != 0) {
        std::string fraction = fmt::format("{:09}", p.nanoseconds);
        // 120000000 ns leaves "12" and 5000 ns, padded to "000005000", leaves "000005"; the
        // padding keeps each digit's place value. A non-zero digit is certain to be found here.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += '.';
        text += fraction;
    }
    text += 'Z';
    return text;
}

vesmar_core::Result<std::string> now(const Clock& clock) {
    return format_rfc3339(clock.wall());
}

// The fraction is dropped, so two instants within the same second give the same stamp.
std::string format_export_stamp(Clock::Wall time) {
    const Parts p = split(time);
    return fmt::format("{:04}-{:02}-{:02}-{:02}{:02}{:02}", p.year, p.month, p.day, p.hours, p.minutes,
                       p.seconds);
}

std::string export_stamp(const Clock& clock) {
    return format_export_stamp(clock.wall());
}

} // namespace vesmar_app::timestamps
