#include "support/e2e.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gridinterp::test {
namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
    std::string tmpl = (fs::temp_directory_path() / "gridinterp-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = tmpl;
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // Files made read-only by a test must not keep the folder alive.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void scratch_dir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + name);
}

std::string scratch_dir::read(const std::string& name) const {
    std::ifstream f(path_ / name, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + name);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool scratch_dir::exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path_ / name, ec));
}

run_result run_in(const scratch_dir& dir, const std::vector<std::string>& env) {
    int err_pipe[2], out_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = GRIDINTERP_EXE;
    char* argv[] = {exe.data(), nullptr};

    pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    ::close(out_pipe[1]);
    run_result r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

case_result run_case(const case_files& files, const std::vector<std::string>& env) {
    scratch_dir dir;
    if (files.grid) dir.write("ORVEL_da", *files.grid);
    if (files.points) dir.write("INPUT.USR", *files.points);
    if (files.old_result) dir.write("OUTPUT.USR", *files.old_result);
    case_result r;
    static_cast<run_result&>(r) = run_in(dir, env);
    r.result_exists = dir.exists("OUTPUT.USR");
    if (r.result_exists) r.result = dir.read("OUTPUT.USR");
    return r;
}

std::string grid_bytes(const std::vector<std::int32_t>& header, const std::vector<std::int32_t>& nodes) {
    std::string out;
    auto put = [&](std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xFF));
    };
    for (auto v : header) put(v);
    for (auto v : nodes) put(v);
    return out;
}

std::vector<std::int32_t> header_records(std::int32_t lat_min, std::int32_t lat_max, std::int32_t lon_min,
                                         std::int32_t lon_max, std::int32_t dlat_minutes,
                                         std::int32_t dlon_minutes) {
    return {lat_min, 0, 0, lat_max, 0, 0, lon_min, 0, 0, lon_max, 0, 0, 0, dlat_minutes, 0, 0, dlon_minutes, 0};
}

std::string traceback(int location) {
    return " Error occurs at or near line " + std::to_string(location) + " of gridinterp\n";
}

}  // namespace gridinterp::test
