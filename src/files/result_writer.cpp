#include "files/result_writer.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "files/result_format.hpp"
#include "run/diagnostics.hpp"

namespace gridinterp {

result_writer::result_writer(platform::system& sys, std::string name, std::size_t block_bytes)
    : sys_(sys), name_(std::move(name)), block_bytes_(block_bytes == 0 ? 1 : block_bytes) {}

void result_writer::open_result_file() {
    if (sys_.is_directory(name_)) report_diagnostic(DIAG_DIRECTORY, UNIT_RESULT, LOC_OPEN_RESULT);
    platform::sys_status st = sys_.create_if_missing(name_);
    if (st.failed()) report_os_error(st, UNIT_RESULT, LOC_OPEN_RESULT);
    block_.assign(block_bytes_, '\0');
    used_ = 0;
    written_ = 0;
    line_produced_ = false;
}

void result_writer::flush_block() {
    platform::sys_status st =
        file_->write_at(written_, std::as_bytes(std::span<const char>(block_.data(), used_)));
    if (st.failed()) report_os_error(st, UNIT_RESULT, LOC_WRITE_RESULT);
    written_ += used_;
    used_ = 0;
}

void result_writer::write_result_bytes(const char* bytes, std::size_t count) {
    if (!file_) {
        platform::sys_status st = sys_.open_shared(name_, file_);
        if (st.failed()) report_os_error(st, UNIT_RESULT, LOC_WRITE_RESULT);
    }
    line_produced_ = true;
    while (count > 0) {
        std::size_t n = std::min(count, block_bytes_ - used_);
        std::memcpy(block_.data() + used_, bytes, n);
        used_ += n;
        bytes += n;
        count -= n;
        if (used_ == block_bytes_) flush_block();
    }
}

void result_writer::write_result_line(double value) {
    char line[RESULT_LINE_BYTES];
    result_field f = format_result_value(value);
    std::memcpy(line, f.data(), RESULT_FIELD_WIDTH);
    line[7] = '\r';
    line[8] = '\n';
    write_result_bytes(line, sizeof line);
}

void result_writer::close_result_file() {
    if (closed_) return;
    closed_ = true;
    if (!file_) return;  // no line was produced: the file stays as it was
    if (used_ > 0) flush_block();
    std::uint64_t length = 0;
    platform::sys_status st = file_->size(length);
    if (st.failed()) report_os_error(st, UNIT_RESULT, LOC_WRITE_RESULT);
    if (length > written_) {
        st = file_->truncate(written_);
        if (st.failed()) report_os_error(st, UNIT_RESULT, LOC_WRITE_RESULT);
    }
    st = file_->close();
    if (st.failed()) report_os_error(st, UNIT_RESULT, LOC_WRITE_RESULT);
}

}  // namespace gridinterp
