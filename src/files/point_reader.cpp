// placeholder until the module lands
#include "files/point_reader.hpp"
#include <stdexcept>
#include "run/diagnostics.hpp"
namespace gridinterp {
struct point_reader::impl {};
point_reader::point_reader(platform::system& sys, std::string name) : sys_(sys), name_(std::move(name)) {}
point_reader::~point_reader() { delete impl_; }
void point_reader::open_point_file() {
    if (!sys_.exists(name_)) report_diagnostic(DIAG_MISSING_FILE, UNIT_POINT, LOC_OPEN_POINTS);
}
bool point_reader::read_point(double&, double&) { throw std::logic_error("point reader not built yet"); }
void point_reader::close() {}
}
