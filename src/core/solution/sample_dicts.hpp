// Samples given as maps from variable names to values, as the dict
// builders receive them.
//
// Each sample keeps its entries in insertion order, a repeated name
// included: placing the entries in that order lets a later value replace an
// earlier one while the name keeps its first position, and the first
// unknown name is the first in the sample's order. Names are interned once
// per set of samples, and a sample whose names stand in the same order as
// the previous sample's shares that sample's key list (its "shape"), so a
// large set of like samples costs one 64-bit float per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/text_hash.hpp"

namespace orvane {

class SampleDicts {
public:
    /// The id of `name`, interned on first use. O(name) expected.
    std::uint32_t intern(std::string_view name);
    /// Appends the value of the next entry to the open sample (the first
    /// call opens one). O(1) amortised.
    void add_value(double value) { values_.push_back(value); }
    /// Closes the open sample, whose entries name `name_ids` in order (one
    /// per value added since the last close; a sample may be empty). O(entries).
    void close_sample(std::span<const std::uint32_t> name_ids);

    /// Number of closed samples.
    [[nodiscard]] std::size_t size() const noexcept { return samples_.size(); }
    [[nodiscard]] bool empty() const noexcept { return samples_.empty(); }
    /// Number of distinct names.
    [[nodiscard]] std::size_t name_count() const noexcept { return names_.size(); }
    [[nodiscard]] std::string_view name(std::uint32_t id) const noexcept { return names_[id]; }

    /// The shape of sample `i`: an id shared with the previous sample when
    /// both list the same names in the same order. O(1).
    [[nodiscard]] std::uint32_t shape(std::size_t i) const noexcept { return samples_[i].shape; }
    /// The name ids of a shape, in entry order. O(1).
    [[nodiscard]] std::span<const std::uint32_t> shape_keys(std::uint32_t shape) const noexcept;
    /// The values of sample `i`, one per entry of its shape. O(1).
    [[nodiscard]] std::span<const double> values(std::size_t i) const noexcept;

private:
    struct Sample {
        std::uint32_t shape;
        std::size_t values_begin;
    };

    std::vector<std::string> names_;
    TextMap<std::uint32_t> ids_;
    std::vector<std::uint32_t> keys_;          ///< the keys of every shape
    std::vector<std::size_t> shape_begins_{0};  ///< shape k: keys_[begins[k], begins[k + 1])
    std::vector<Sample> samples_;
    std::vector<double> values_;
    std::size_t closed_values_ = 0;  ///< values of the closed samples
};

}  // namespace orvane
