// The analysis cache: what the passes of a run found, keyed by pass name.
//
// Entries keep the position of their first insertion; a later insert under
// the same key replaces the value in place and records the replaced value.
// Copies share foreign (Python) values by reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

#include "core/util/text_hash.hpp"
#include "transformations/analysis_records.hpp"
#include "transformations/foreign_value.hpp"

namespace orvane {

/// One analysis result: a record of a built-in pass or a foreign object.
using AnalysisValue = std::variant<MaxBias, BinarySpinInfo, IfElseInfo, ForeignValue>;

/// Appends the value's text (a record's text form, a foreign object's own
/// text); false when a foreign object's text cannot be made.
[[nodiscard]] bool append_value_text(std::string& out, const AnalysisValue& v);

class AnalysisCache {
public:
    using Entries = tsl::ordered_map<std::string, AnalysisValue, TextHash, std::equal_to<>>;

    /// A value that an insert replaced.
    struct Replaced {
        std::string key;
        std::uint8_t marker = 0;  ///< always 0
        AnalysisValue value;
    };

    /// Appends the entry, or replaces the value of a present key in place and
    /// records (key, 0, old value). O(1) amortised.
    void insert(std::string key, AnalysisValue value);
    /// Inserts every entry of `other` in its order; its replaced list is
    /// dropped. O(entries of other).
    void merge(AnalysisCache other);
    /// The value under `key`, or null. O(1).
    [[nodiscard]] const AnalysisValue* find(std::string_view key) const;

    /// The MaxBias record under "max-bias", or null.
    [[nodiscard]] const MaxBias* max_bias() const;
    /// The BinarySpinInfo record under "binary-spin" (the key BinarySpinPass
    /// writes), or null.
    [[nodiscard]] const BinarySpinInfo* binary_spin_info() const;
    /// The last IfElseInfo record in cache order (if/else passes store under
    /// their own names), or null. O(entries).
    [[nodiscard]] const IfElseInfo* if_else_info() const;

    [[nodiscard]] const Entries& entries() const noexcept { return entries_; }
    [[nodiscard]] const std::vector<Replaced>& replaced() const noexcept { return replaced_; }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

private:
    Entries entries_;
    std::vector<Replaced> replaced_;
};

/// The cache text: one line per entry in cache order, "key: value", each key
/// padded on the left with spaces up to w characters, w being the longest
/// key in UTF-8 bytes plus one; lines joined by "\n"; "" when empty.
/// Nothing when a foreign value's text cannot be made. O(text length).
[[nodiscard]] std::optional<std::string> cache_text(const AnalysisCache& cache);

}  // namespace orvane
