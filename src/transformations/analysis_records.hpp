// The analysis records that built-in passes leave in the analysis cache.
//
// Each is a plain value with a text form, which is both the repr of its
// Python class and its value text inside the cache text.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/variable/vtype.hpp"
#include "transformations/name_pairs.hpp"
#include "transformations/transform_error.hpp"

namespace orvane {

/// The largest absolute objective coefficient (MaxBiasAnalysis).
struct MaxBias {
    double val = 0.0;  ///< never negative, never NaN
};

/// Which branch an if/else pass took.
struct IfElseInfo {
    bool fulfilled_condition = false;  ///< true: `then` ran
};

/// The variables a binary/spin exchange replaced.
struct BinarySpinInfo {
    /// Old name to new name, in insertion order (the pass fills it in
    /// variable id order, so every text of it is deterministic); the old
    /// names are distinct (live names of one environment). The record is
    /// built once and only listed afterwards, so no lookup table is kept.
    NamePairs map;
    Vtype old_vtype = Vtype::Binary;
    Vtype new_vtype = Vtype::Spin;

    /// An empty record for a target type: Spin replaces Binary, Binary
    /// replaces Spin; any other target: vtype_not_supported. O(1).
    static std::expected<BinarySpinInfo, TransformError> for_target(Vtype target);
};

/// "MaxBias(val=2.5)": the value as a debug float ("1e20", "5e-5", "inf").
void append_text(std::string& out, const MaxBias& r);
/// "IfElseInfo(fulfilled_condition=false)".
void append_text(std::string& out, const IfElseInfo& r);
/// 'BinarySpinInfo(map={"a": "s_a"}, old_vtype=Binary, new_vtype=Spin)':
/// names as quoted debug strings, entries in map order. O(total name bytes).
void append_text(std::string& out, const BinarySpinInfo& r);

/// The text form of a record.
template <class Record>
[[nodiscard]] std::string record_text(const Record& r) {
    std::string out;
    append_text(out, r);
    return out;
}

}  // namespace orvane
