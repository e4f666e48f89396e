// One coordinate in degrees as people write it: decimal degrees, or
// degrees, minutes and seconds, with an optional hemisphere letter.
//
// Accepted (the value in degrees):
//   47.25   -8.5   +47.25   4.725e1   .5            decimal degrees
//   47d15m   47°15'   47°15′   47º15’   47D15M       degrees and minutes: 47.25
//   47d15m30.5s   47°15'30.5"   47°15′30.5″   47°15'30.5''   47°15’30.5”
//   47:15   47:15:30.5   -8:30                      colon form: 47.25, 47.258472..., -8.5
//   47d   47°   15m (0.25)   30s (0.008333...)       a single part with its mark
//   47d15 (minutes)   47d15m30 (seconds)            a last part without its mark
//   47d15.5m   47:15.5                              a fraction in the last part only
//   47.5N   47.5S   N47.5   8.5E   8.5W   W8:30      S and W are negative; a lower-case
//                                                   s is the seconds mark, never south
//   47° 15' 30" N   47d 15m                         blanks after a mark, around the letter
// Rejected:
//   (empty)   -   N   47x   47.5.1   1e400   nan   inf
//   47d60m   47d15m60s     minutes and seconds after a larger part are below 60
//   47d15.5m30s            a fraction before the last part
//   47m15d   47d15m30s5     parts out of order, or a fourth part
//   47:15m   1:2:3:4        colons mixed with marks, more than three parts
//   -47N   N47S             a sign and a letter, or two letters
//   47 15                   two numbers without a mark between them
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gridinterp::tool {

struct angle {
    double degrees = 0;   // the value, negative for S and W (degrees)
    char hemisphere = 0;  // 'N', 'S', 'E' or 'W' as written, or 0 without a letter
};

// The angle `text` stands for, or nothing; `why` (when given) then says
// what is wrong in a few words, such as "minutes must be below 60".
std::optional<angle> parse_angle(std::string_view text, std::string* why = nullptr);

}  // namespace gridinterp::tool
