// The point file: free-form text, one point (latitude, then longitude, in
// radians) starting on each new line.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace gridinterp {

inline constexpr const char* POINT_FILE_NAME = "INPUT.USR";

class point_reader {
public:
    explicit point_reader(platform::system& sys, std::string name = POINT_FILE_NAME);
    ~point_reader();

    // Checks that the file exists (diagnostic 105 at location 70). The
    // system's open happens at the first read_point.
    void open_point_file();

    // Reads the next point. Assigns a coordinate only where the file gives a
    // value for it. False at the end of the points (an incomplete last point
    // included). Malformed input raises its diagnostic at location 103.
    bool read_point(double& point_lat, double& point_lon);

    // Releases the file. Safe to call more than once.
    void close();

private:
    struct impl;
    platform::system& sys_;
    std::string name_;
    impl* impl_ = nullptr;
};

}  // namespace gridinterp
