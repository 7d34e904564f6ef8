#include "core/solution/sample_dicts.hpp"

#include <algorithm>

#include "core/panic.hpp"

namespace orvane {

std::uint32_t SampleDicts::intern(std::string_view name) {
    if (const auto found = ids_.find(name); found != ids_.end()) return found->second;
    ORVANE_CHECK(names_.size() < UINT32_MAX, "too many distinct names in the samples");
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(names_.back(), id);
    return id;
}

void SampleDicts::close_sample() {
    if (shape_begins_.empty()) shape_begins_.push_back(0);
    const std::size_t open_begin = shape_begins_.back();
    const std::size_t open_size = keys_.size() - open_begin;
    const std::size_t values_begin = values_.size() - open_size;
    std::uint32_t shape = 0;
    const std::size_t shapes = shape_begins_.size() - 1;
    const auto open_keys = std::span<const std::uint32_t>(keys_).subspan(open_begin);
    if (shapes > 0 && std::ranges::equal(open_keys, shape_keys(static_cast<std::uint32_t>(shapes - 1)))) {
        keys_.resize(open_begin);
        shape = static_cast<std::uint32_t>(shapes - 1);
    } else {
        ORVANE_CHECK(shapes < UINT32_MAX, "too many sample shapes");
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
