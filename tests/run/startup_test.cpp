// Start-up order and its failures, on the real program.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/checks.hpp"
#include "support/e2e.hpp"

namespace gridinterp {
namespace {

using namespace test;

std::string whole_grid() {
    return grid_bytes(header_records(45, 48, 5, 11, 30, 30), std::vector<std::int32_t>(7 * 13, 470000));
}

// Each failure of the start-up ends the run where it happens, with what
// the result file held before (or empty once it has been created).
TEST(StartUp, FailuresEndTheRunAtTheirStep) {
    struct row {
        std::string what;
        case_files files;
        std::vector<std::string> env;
        expected_run want;
    };
    std::vector<row> rows = {
        {"missing grid", {.grid = std::nullopt, .points = "0.8 0.1\n", .old_result = "old"}, {},
         {8, MSG_105 + " (unit=11).\n" + traceback(68), "old"}},
        {"missing point file: the result file is created empty",
         {.grid = whole_grid(), .points = std::nullopt, .old_result = std::nullopt}, {},
         {8, MSG_105 + " (unit=12).\n" + traceback(70), ""}},
        {"a COMSPEC that cannot start is ignored",
         {.grid = whole_grid(), .points = std::nullopt, .old_result = std::nullopt}, {"COMSPEC=/nonexistent/interpreter"},
         {8, MSG_105 + " (unit=12).\n" + traceback(70), ""}},
    };
    // A short header fails at its record's location: records 1, 2 and 3
    // are the degrees, minutes and seconds of an angle; record 17 is the
    // minutes of the sixth.
    struct cut { std::size_t bytes; int record; int location; };
    for (const cut& c : {cut{0, 1, 78}, cut{4, 2, 80}, cut{8, 3, 82}, cut{64, 17, 80}, cut{68, 18, 82}})
        rows.push_back({"header cut at byte " + std::to_string(c.bytes),
                        {.grid = grid_bytes(header_records(45, 48, 5, 11, 30, 30)).substr(0, c.bytes),
                         .points = "0.8 0.1\n", .old_result = "keep"},
                        {},
                        {8, MSG_80 + " (unit=11, rec=" + std::to_string(c.record) + ").\n" + traceback(c.location),
                         "keep"}});
    // From 69 bytes the last header record is there in part (its missing
    // bytes read as zero): the header passes and the first point inside
    // needs a node.
    for (std::size_t bytes : {std::size_t{69}, std::size_t{70}, std::size_t{71}})
        rows.push_back({"header cut at byte " + std::to_string(bytes),
                        {.grid = grid_bytes(header_records(45, 48, 5, 11, 30, 30)).substr(0, bytes),
                         .points = "0.8 0.1\n", .old_result = "keep"},
                        {},
                        {8, MSG_80 + " (unit=11, rec=72).\n" + traceback(145), "keep"}});
    for (const row& r : rows) expect_run(run_case(r.files, r.env), r.want, r.what);
}

// A directory where a file is expected: 72 at the step that meets it. A
// COMSPEC that would leave a trace shows whether the attribute step ran.
TEST(StartUp, DirectoryAsAFileIs72AtItsStep) {
    struct row {
        const char* what;
        const char* directory;
        bool attribute_step_runs;
        std::string err;
    };
    const row rows[] = {
        {"the grid", "ORVEL_da", true, MSG_72 + " (unit=11).\n" + traceback(78)},
        {"the result file, before anything else", "OUTPUT.USR", false, MSG_72 + " (unit=14).\n" + traceback(66)},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        std::filesystem::create_directory(dir.path() / r.directory);
        dir.write("INPUT.USR", "0.8 0.1\n");
        dir.write("trace.sh", "#!/bin/sh\necho ran > ran.txt\n");
        ::chmod((dir.path() / "trace.sh").c_str(), 0755);
        std::vector<std::string> env;
        // Under wine the interpreter is wine's own, whatever COMSPEC says.
        if (!under_wine()) env.push_back("COMSPEC=" + (dir.path() / "trace.sh").string());
        run_result got = run_in(dir, env);
        EXPECT_EQ(got.status, 8) << r.what;
        EXPECT_EQ(got.err, r.err) << r.what;
        if (!under_wine()) {
            EXPECT_EQ(dir.exists("ran.txt"), r.attribute_step_runs) << r.what;
        }
    }
}

TEST(StartUp, ComspecReceivesTheAttributeCommandBeforeTheGridIsOpened) {
    SKIP_UNDER_WINE("a shell script as COMSPEC");
    scratch_dir dir;
    // The script records its arguments and only then creates the grid: the
    // run getting past the grid's existence test proves the order.
    std::string grid = grid_bytes(header_records(45, 48, 5, 11, 30, 30));
    dir.write("grid.bin", grid);
    dir.write("rec.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\ncp grid.bin ORVEL_da\n");
    ::chmod((dir.path() / "rec.sh").c_str(), 0755);
    run_result r = run_in(dir, {"COMSPEC=" + (dir.path() / "rec.sh").string()});
    EXPECT_EQ(dir.read("args.txt"), "/c|attrib|-R|ORVEL_da|");
    // The grid was there; the point file was not.
    EXPECT_EQ(r.err, MSG_105 + " (unit=12).\n" + traceback(70));
    EXPECT_EQ(r.status, 8);
}

TEST(StartUp, WithoutComspecAReadOnlyGridKeepsItsModeThroughALink) {
    SKIP_UNDER_WINE("POSIX permissions");
    scratch_dir dir;
    dir.write("model.grid", whole_grid());
    ASSERT_EQ(::chmod((dir.path() / "model.grid").c_str(), 0444), 0);
    std::filesystem::create_symlink("model.grid", dir.path() / "ORVEL_da");
    dir.write("INPUT.USR", "0.8 0.1\n");
    run_result r = run_in(dir);
    EXPECT_EQ(r.status, 0) << r.err;  // the grid is only read
    EXPECT_EQ(dir.read("OUTPUT.USR"), " 47.000\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "model.grid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(StartUp, UncreatableResultFileIs22At66AndNothingElseHappens) {
    SKIP_UNDER_WINE("a dangling symbolic link and its POSIX error text");
    scratch_dir dir;
    dir.write("ORVEL_da", whole_grid());
    ::chmod((dir.path() / "ORVEL_da").c_str(), 0444);
    // A dangling symbolic link: the name does not exist and creating it fails.
    std::filesystem::create_symlink(dir.path() / "missing" / "x", dir.path() / "OUTPUT.USR");
    run_result r = run_in(dir);
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err, "No such file or directory (open, errno=2, unit=14).\n" + traceback(66));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "ORVEL_da").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // the attribute step did not run
}

}  // namespace
}  // namespace gridinterp
