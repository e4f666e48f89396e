// The point file through the real program: how each kind of bad input ends
// the run (status, standard error bytes) with the lines of earlier points
// kept, and line ends as other editors write them.
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace gridinterp {
namespace {

using namespace test;
using namespace std::string_literals;

// The program's own angle factor: radians written with it convert back to
// the intended degrees.
constexpr double RAD_TO_DEG = 57.29577951;

std::string radians(double degrees) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, degrees / RAD_TO_DEG).ptr;
    return std::string(buf, end);
}

// 45-48 N, 5-11 E at 30', every node 47.0: any point inside has the value
// 47.000 whichever rule computes it.
std::string flat_grid() {
    return grid_bytes(header_records(45, 48, 5, 11, 30, 30), std::vector<std::int32_t>(7 * 13, 470000));
}

const std::string INSIDE = radians(46.3) + " " + radians(7.6);
const std::string OUTSIDE = radians(50.0) + "," + radians(8.0);
const std::string INSIDE_LINE = " 47.000\r\n";
const std::string NO_VALUE_LINE = "*******\r\n";

std::string old_result(int lines) {
    std::string s;
    for (int k = 0; k < lines; ++k) s += " 12.345\r\n";
    return s;
}

std::string message_173(char c, std::size_t position, const std::string& line) {
    return "Invalid decimal character "s + c + " was detected (unit=12).\n" +
           "(the relative position causing an error in a record = " + std::to_string(position) + ")\n" + line +
           "\n" + std::string(position, ' ') + "?\n" + traceback(103);
}

TEST(PointFileRun, BadInputEndsTheRunAfterTheEarlierPoints) {
    const std::string m184 = "An invalid parenthesized value was found in free-form input (unit=12).\n";
    const std::string m185 = "An invalid repeat count was found in free-form input (unit=12).\n";
    struct row {
        const char* what;
        std::string last;  // the line after two good points
        int status;
        std::string err;
    };
    const row rows[] = {
        {"a bad character", "0.1 1.5x\r\n", 4, message_173('x', 7, "0.1 1.5x")},
        {"a minus against a number", "0.1 0.5-0.3\n", 4, message_173('.', 9, "0.1 0.5-0.3")},
        {"Ctrl-Z alone on the last line", "\x1a", 4, message_173('\x1a', 0, "\x1a")},
        {"out of range", "0.1 1E400\r\n", 8, "Real number (1e400)is out of range (unit=12).\n" + traceback(103)},
        {"a quoted value", "'0.1' 0.2\r\n", 4,
         "An input item for a number is a quoted character string (unit=12).\n" + traceback(103)},
        {"a parenthesis", "(0.1, 0.2)\r\n", 8, m184 + "(0.1, 0.2)\n" + traceback(103)},
        {"a repeat count of 0", "0*0.1\r\n", 8, m185 + "0*0.1\n" + traceback(103)},
        {"an asterisk first", "0.1\r\n*\r\n", 8, m185 + "*\n" + traceback(103)},
    };
    for (const row& r : rows) {
        // A later point shows that nothing after the bad one is read.
        const std::string later = r.last.back() == '\n' ? INSIDE + "\r\n" : "";
        case_result res = run_case({.grid = flat_grid(),
                                    .points = INSIDE + "\r\n" + OUTSIDE + "\r\n" + r.last + later,
                                    .old_result = old_result(10)});
        EXPECT_EQ(res.status, r.status) << r.what;
        EXPECT_EQ(res.err, r.err) << r.what;
        EXPECT_EQ(res.result, INSIDE_LINE + NO_VALUE_LINE) << r.what;
    }
}

TEST(PointFileRun, ByteOrderMarkIsABadCharacterBeforeAnyLine) {
    const std::string line = "\xEF\xBB\xBF" + INSIDE;
    case_result res = run_case({.grid = flat_grid(), .points = line + "\r\n", .old_result = std::nullopt});
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.err, message_173('\xEF', 0, line));
    EXPECT_TRUE(res.result_exists);
    EXPECT_EQ(res.result, "");
}

TEST(PointFileRun, LineEnds) {
    struct row {
        const char* what;
        std::string points;
        std::string result;
    };
    const row rows[] = {
        {"LF, no end on the last line", INSIDE + "\n" + OUTSIDE + "\n" + INSIDE,
         INSIDE_LINE + NO_VALUE_LINE + INSIDE_LINE},
        {"CR CR LF and a point over two lines", OUTSIDE + "\r\r\n" + radians(46.3) + "\r\n\t" + radians(7.6) + "\r\n",
         NO_VALUE_LINE + INSIDE_LINE},
        // Everything after the first CR goes while looking for a LF.
        {"CR only: just the first line", INSIDE + "\r" + OUTSIDE + "\r" + INSIDE + "\r", INSIDE_LINE},
        {"a decimal comma splits the number", "0,5 0,3\r\n" + INSIDE + "\r\n", NO_VALUE_LINE + INSIDE_LINE},
    };
    for (const row& r : rows) {
        case_result res = run_case({.grid = flat_grid(), .points = r.points, .old_result = std::nullopt});
        EXPECT_EQ(res.status, 0) << r.what;
        EXPECT_EQ(res.err, "") << r.what;
        EXPECT_EQ(res.result, r.result) << r.what;
    }
}

TEST(PointFileRun, DirectoryIs72WhenTheFirstPointIsRead) {
    scratch_dir dir;
    dir.write("ORVEL_da", flat_grid());
    dir.write("OUTPUT.USR", old_result(3));
    std::filesystem::create_directory(dir.path() / "INPUT.USR");
    run_result r = run_in(dir);
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, "An I/O statement cannot be executed for a directory (unit=12).\n" + traceback(103));
    EXPECT_EQ(dir.read("OUTPUT.USR"), old_result(3));
}

}  // namespace
}  // namespace gridinterp
