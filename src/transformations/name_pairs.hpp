// Pairs of names, (old, new), kept in the order they were added, with the
// texts of all of them in one block: adding a pair appends two texts and
// two offsets, and the whole list costs three allocations however long it
// grows (BinarySpinPass records one pair per variable it replaces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panic.hpp"

namespace orvane {

class NamePairs {
public:
    using value_type = std::pair<std::string_view, std::string_view>;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = NamePairs::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        iterator() = default;
        value_type operator*() const { return (*pairs_)[k_]; }
        iterator& operator++() {
            ++k_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++k_;
            return before;
        }
        bool operator==(const iterator& o) const noexcept { return k_ == o.k_; }

    private:
        friend class NamePairs;
        iterator(const NamePairs* pairs, std::size_t k) : pairs_(pairs), k_(k) {}
        const NamePairs* pairs_ = nullptr;
        std::size_t k_ = 0;
    };

    [[nodiscard]] std::size_t size() const noexcept { return ends_.size() / 2; }
    [[nodiscard]] bool empty() const noexcept { return ends_.empty(); }
    /// Room for `pairs` more pairs whose texts take `bytes` more bytes in all.
    void reserve(std::size_t pairs, std::size_t bytes) {
        ends_.reserve(ends_.size() + 2 * pairs);
        text_.reserve(text_.size() + bytes);
    }
    /// Appends the pair. The texts of all pairs may take up to 4 GiB (more is a fatal error).
    void push(std::string_view old_name, std::string_view new_name) {
        if (text_.size() + old_name.size() + new_name.size() > UINT32_MAX) [[unlikely]]
            panic("name pairs hold too much text");
        text_ += old_name;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
        text_ += new_name;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    /// Pair k (< size()): views into this list, valid until the next push.
    [[nodiscard]] value_type operator[](std::size_t k) const {
        const std::size_t start = k == 0 ? 0 : ends_[2 * k - 1];
        const std::size_t middle = ends_[2 * k];
        const std::string_view text(text_);
        return {text.substr(start, middle - start), text.substr(middle, ends_[2 * k + 1] - middle)};
    }
    [[nodiscard]] iterator begin() const { return iterator(this, 0); }
    [[nodiscard]] iterator end() const { return iterator(this, size()); }

private:
    std::string text_;                 ///< old and new name of every pair, back to back
    std::vector<std::uint32_t> ends_;  ///< where each of those texts ends in text_
};

}  // namespace orvane
