#include "gridtool/evaluated.hpp"

#include <gridinterp/error.hpp>
#include <gridinterp/result_field.hpp>

#include "gridtool/program_radians.hpp"
#include "gridtool/tool_error.hpp"

namespace gridinterp::tool {

std::optional<evaluated> evaluate_degrees(grid& g, const std::string& grid_name, const degree_point& p) {
    evaluation e{};
    try {
        e = g.evaluate_with_rule(program_radians(p.lat), program_radians(p.lon));
    } catch (const error& err) {
        if (err.number() == 80) return std::nullopt;
        throw tool_error(EXIT_INPUT, grid_name + ": cannot read the grid file: " + err.message());
    }
    evaluated out;
    out.value = e.value;
    out.field = format_result(e.value);
    out.has_value = e.how != rule::outside && e.how != rule::missing;
    out.reason = rule_name(e.how);
    if (out.has_value && out.field == "*******") out.reason = "field-overflow";
    return out;
}

evaluated evaluate_point(grid& g, const std::string& grid_name, const std::string& points_name,
                         const degree_point& p) {
    std::optional<evaluated> e = evaluate_degrees(g, grid_name, p);
    if (!e)
        throw tool_error(EXIT_INPUT, grid_name + ": ends before the nodes that the point on " + points_name + ":" +
                                         std::to_string(p.line) +
                                         " needs (the file is shorter than its header says); the program ends "
                                         "its run at that point with error 80");
    return *e;
}

}  // namespace gridinterp::tool
