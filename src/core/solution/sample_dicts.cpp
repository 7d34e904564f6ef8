/*
 * Collects samples given as name and value entries into a few flat arrays. A caller interns the
 * names, adds the values, then calls close_sample, which records where the sample's values begin
 * and which key list describes them. Reading goes back from a sample to its shape, whose key count
 * is also the number of its values.
 */
#include "core/solution/sample_dicts.hpp"

#include <algorithm>

#include "core/panic.hpp"

namespace orvane {

std::uint32_t SampleDicts::intern(std::string_view name) {
    if (const auto found = ids_.find(name); found != ids_.end()) return found->second;
    ORVANE_CHECK(names_.size() < UINT32_MAX, "too many distinct names in the samples");
    // Ids are indexes into names_, handed out from 0 without gaps.
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(names_.back(), id);
    return id;
}

void SampleDicts::close_sample(std::span<const std::uint32_t> name_ids) {
    const std::size_t values_begin = closed_values_;
    ORVANE_CHECK(values_.size() - values_begin == name_ids.size(), "a sample needs one name per value");
    closed_values_ = values_.size();
    // shape_begins_ starts with a single 0 and gains one end per shape, so it holds one entry more
    // than there are shapes.
    const std::size_t shapes = shape_begins_.size() - 1;
    std::uint32_t shape = 0;
    // Only the latest shape is compared, so samples with key lists A, A, B, A get shapes 0, 0, 1,
    // 2.
    if (shapes > 0 && std::ranges::equal(name_ids, shape_keys(static_cast<std::uint32_t>(shapes - 1)))) {
        shape = static_cast<std::uint32_t>(shapes - 1);
    } else {
        ORVANE_CHECK(shapes < UINT32_MAX, "too many sample shapes");
        keys_.insert(keys_.end(), name_ids.begin(), name_ids.end());
        shape_begins_.push_back(keys_.size());
        shape = static_cast<std::uint32_t>(shapes);
    }
    samples_.push_back({shape, values_begin});
}

std::span<const std::uint32_t> SampleDicts::shape_keys(std::uint32_t shape) const noexcept {
    const std::size_t begin = shape_begins_[shape];
    return std::span<const std::uint32_t>(keys_).subspan(begin, shape_begins_[shape + 1] - begin);
}

std::span<const double> SampleDicts::values(std::size_t i) const noexcept {
    const Sample& s = samples_[i];
    return std::span<const double>(values_).subspan(s.values_begin, shape_keys(s.shape).size());
}

}  // namespace orvane
