// The one failure of a gridtool command: one line for the user and the
// exit status it ends the command with.
#pragma once

#include <stdexcept>
#include <string>

namespace gridinterp::tool {

// Exit statuses, as documented in --help and the manual page.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_INPUT = 1;   // a file cannot be read or holds something unusable
inline constexpr int EXIT_USAGE = 2;   // bad command line
inline constexpr int EXIT_OUTPUT = 3;  // an output cannot be written

class tool_error : public std::runtime_error {
public:
    // `message` names the file and says what is wrong, without "gridtool:"
    // and without a line end.
    tool_error(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

}  // namespace gridinterp::tool
