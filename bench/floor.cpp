// The floor of the benchmark: what any program with the same files must do.
// Reads INPUT.USR, parses the two numbers of each line with std::from_chars,
// and writes a fixed 9-byte line per point to OUTPUT.USR (the latitude as a
// 7-character field with three decimals, then CR LF). No interpolation, no
// grid, no free-form rules: blanks, tabs and commas separate, nothing else.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t BLOCK = 1 << 20;
constexpr std::size_t LINE = 9;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The 7-character field of `v` with three decimals, asterisks when it does not fit.
void format_field(double v, char* out) {
    char b[64];
    const auto res = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 3);
    const auto n = static_cast<std::size_t>(res.ptr - b);
    if (res.ec != std::errc{} || n > 7) {
        std::memset(out, '*', 7);
    } else {
        std::memset(out, ' ', 7 - n);
        std::memcpy(out + 7 - n, b, n);
    }
    out[7] = '\r';
    out[8] = '\n';
}

// One line's latitude; false when the line does not hold two numbers.
bool parse_line(const char* p, const char* end, double& lat) {
    double lon = 0;
    while (p < end && is_separator(*p)) ++p;
    auto r = std::from_chars(p, end, lat);
    if (r.ec != std::errc{}) return false;
    p = r.ptr;
    while (p < end && is_separator(*p)) ++p;
    r = std::from_chars(p, end, lon);
    return r.ec == std::errc{};
}

}  // namespace

int main() {
    std::FILE* in = std::fopen("INPUT.USR", "rb");
    std::FILE* out = std::fopen("OUTPUT.USR", "wb");
    if (!in || !out) {
        std::fprintf(stderr, "floor: cannot open INPUT.USR or OUTPUT.USR\n");
        return 1;
    }
    std::vector<char> buf(2 * BLOCK);
    std::vector<char> obuf;
    obuf.reserve(BLOCK + LINE);
    std::size_t have = 0;
    bool eof = false;
    while (!eof || have > 0) {
        if (!eof) {
            const auto got = std::fread(buf.data() + have, 1, buf.size() - have, in);
            have += got;
            eof = got == 0;
        }
        const char* p = buf.data();
        const char* end = p + have;
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            // The last line may lack its line feed.
            if (!nl && !(eof && p < end)) break;
            const char* stop = nl ? nl : end;
            const char* line_end = stop;
            if (line_end > p && line_end[-1] == '\r') --line_end;
            double lat = 0;
            if (parse_line(p, line_end, lat)) {
                obuf.resize(obuf.size() + LINE);
                format_field(lat, obuf.data() + obuf.size() - LINE);
                if (obuf.size() >= BLOCK) {
                    if (std::fwrite(obuf.data(), 1, obuf.size(), out) != obuf.size()) return 1;
                    obuf.clear();
                }
            }
            p = nl ? nl + 1 : end;
        }
        have = static_cast<std::size_t>(end - p);
        std::memmove(buf.data(), p, have);
        if (have == buf.size()) buf.resize(2 * buf.size());  // a line longer than the buffer
    }
    if (!obuf.empty() && std::fwrite(obuf.data(), 1, obuf.size(), out) != obuf.size()) return 1;
    return std::fclose(out) == 0 && std::fclose(in) == 0 ? 0 : 1;
}
