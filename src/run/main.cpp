// gridinterp: interpolates the grid ORVEL_da at the points of INPUT.USR
// into OUTPUT.USR, all in the current directory.
#include <csignal>
#include <iostream>

#include "platform/platform.hpp"
#include "run/run.hpp"

int main() {
    std::ios::sync_with_stdio(false);
#ifdef SIGPIPE
    // An error stream whose reader has gone must not end the run before
    // the result file is completed: the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return gridinterp::run_program(gridinterp::platform::native(), std::cerr);
}
