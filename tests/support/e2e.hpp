// End-to-end runs of the real program in a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gridinterp::test {

// A temporary folder, removed with its content when the object goes.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

struct run_result {
    int status = -1;     // exit status, or 128 + signal
    std::string err;     // everything written to standard error
    std::string out;     // everything written to standard output
};

// Runs the program in `dir` with exactly the environment `env` (NAME=value
// entries; nothing is inherited), standard input closed.
run_result run_in(const scratch_dir& dir, const std::vector<std::string>& env = {});

// The files of one case; an empty optional means the file is absent.
struct case_files {
    std::optional<std::string> grid;        // ORVEL_da
    std::optional<std::string> points;      // INPUT.USR
    std::optional<std::string> old_result;  // OUTPUT.USR before the run
};

struct case_result : run_result {
    bool result_exists = false;
    std::string result;  // OUTPUT.USR after the run
};

case_result run_case(const case_files& files, const std::vector<std::string>& env = {});

// Grid file bytes: 18 header records, then the node records.
std::string grid_bytes(const std::vector<std::int32_t>& header,
                       const std::vector<std::int32_t>& nodes = {});

// The header of a whole-degree grid: limits and spacings given in degrees
// and minutes as (degrees, minutes, 0) triples.
std::vector<std::int32_t> header_records(std::int32_t lat_min, std::int32_t lat_max,
                                         std::int32_t lon_min, std::int32_t lon_max,
                                         std::int32_t dlat_minutes, std::int32_t dlon_minutes);

// The traceback line that ends every diagnostic.
std::string traceback(int location);

}  // namespace gridinterp::test
