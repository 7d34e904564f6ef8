/*
 * Makes the empty exchange record for a target type and writes the text of the three record types.
 * Each writer only appends to the caller's string, so a record can land in the middle of a longer
 * text.
 */
#include "transformations/analysis_records.hpp"

#include "core/text/debug_string.hpp"
#include "core/text/float_text.hpp"

namespace orvane {

std::expected<BinarySpinInfo, TransformError> BinarySpinInfo::for_target(Vtype target) {
    switch (target) {
        // BinarySpinPass::run picks variables by old_vtype, and backwards reads it to choose the
        // conversion direction.
        case Vtype::Spin: return BinarySpinInfo{{}, Vtype::Binary, Vtype::Spin};
        case Vtype::Binary: return BinarySpinInfo{{}, Vtype::Spin, Vtype::Binary};
        default: return std::unexpected(transform_error::vtype_not_supported(target));
    }
}

void append_text(std::string& out, const MaxBias& r) {
    out += "MaxBias(val=";
    text::append_debug_float(out, r.val);
    out += ')';
}

void append_text(std::string& out, const IfElseInfo& r) {
    out += "IfElseInfo(fulfilled_condition=";
    // Appending the bool itself would add a single character, not a word.
    out += r.fulfilled_condition ? "true" : "false";
    out += ')';
}

void append_text(std::string& out, const BinarySpinInfo& r) {
    out += "BinarySpinInfo(map={";
    // Holds back the separator before the first pair, so an empty map gives "map={}".
    bool first = true;
    for (const auto& [old_name, new_name] : r.map) {
        if (!first) out += ", ";
        first = false;
        text::append_debug_string(out, old_name);
        out += ": ";
        text::append_debug_string(out, new_name);
    }
    out += "}, old_vtype=";
    out += vtype_name(r.old_vtype);
    out += ", new_vtype=";
    out += vtype_name(r.new_vtype);
    out += ')';
}

}  // namespace orvane
