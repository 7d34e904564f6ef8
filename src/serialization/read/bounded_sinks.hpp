// Sinks that hold the values of a bounded list as far as HeldLists allows
// (read/held_lists.hpp) and count the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/reserve_more.hpp"
#include "serialization/bytes.hpp"
#include "serialization/read/column_values.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/values.hpp"

namespace orvane::ser {

/// Varints of list `index` into `out` as `Convert` turns them, `justified`
/// of them allowed by the lists that bound it.
template <class T, class Convert>
struct BoundedVarints {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    std::vector<T>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(T)); }
    void take(ByteView run, std::size_t n) {
        reserve_more(out, n);
        wire::decode_each(run, n, [&](std::uint64_t v) { out.push_back(Convert{}(v)); });
        lists.held(index, n, justified, sizeof(T));
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Doubles of list `index` into `out`, likewise.
struct BoundedDoubles {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    std::vector<double>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(double)); }
    void take(const std::uint8_t* bytes, std::size_t n) {
        wire::append_doubles(out, bytes, n);
        lists.held(index, n, justified, sizeof(double));
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Texts of list `index` into `out`, likewise; a text costs its bytes and its string.
struct BoundedTexts {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    std::vector<std::string>& out;

    static constexpr std::uint64_t cost(std::size_t length) noexcept { return sizeof(std::string) + length; }
    [[nodiscard]] bool holds(std::size_t length) const noexcept {
        return lists.may_hold(index, justified, cost(length));
    }
    void take(std::string_view text) {
        out.emplace_back(text);
        lists.held(index, 1, justified, cost(text.size()));
    }
    void pass() noexcept { lists.left_out(index, 1); }
};

/// Texts kept while a message is read: where they lie when the input is
/// held whole (their views stay valid), else copies in blocks of their own,
/// which never move.
class KeptTexts {
public:
    explicit KeptTexts(bool views_stay) noexcept : views_stay_(views_stay) {}
    /// A view of `text` valid as long as this.
    [[gnu::always_inline]] std::string_view keep(std::string_view text) {
        if (views_stay_ || text.empty()) [[likely]]
            return text;
        return copy(text);
    }
    /// Bytes a kept text takes beside its view.
    [[nodiscard]] std::size_t cost_of(std::size_t length) const noexcept { return views_stay_ ? 0 : length; }

private:
    std::string_view copy(std::string_view text) {
        if (capacity_ - used_ < text.size()) {
            capacity_ = std::max<std::size_t>(kBlock, text.size());
            blocks_.push_back(std::make_unique<char[]>(capacity_));
            used_ = 0;
        }
        char* const at = blocks_.back().get() + used_;
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return std::string_view(at, text.size());
    }

    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    bool views_stay_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

/// Texts of list `index` as views kept by `texts`, likewise.
struct BoundedTextViews {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    std::vector<std::string_view>& out;
    KeptTexts& texts;

    [[nodiscard]] std::uint64_t cost(std::size_t length) const noexcept {
        return sizeof(std::string_view) + texts.cost_of(length);
    }
    [[nodiscard]] bool holds(std::size_t length) const noexcept {
        return lists.may_hold(index, justified, cost(length));
    }
    [[gnu::always_inline]] void take(std::string_view text) {
        out.push_back(texts.keep(text));
        lists.held(index, 1, justified, cost(text.size()));
    }
    void pass() noexcept { lists.left_out(index, 1); }
};

/// The bytes of a record of list `index` into `out`, likewise.
struct BoundedBytes {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    Bytes& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, 1); }
    void take(const std::uint8_t* bytes, std::size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        lists.held(index, n, justified, 1);
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Integer values of a solution's columns (list `index`) into `out`, likewise.
struct ColumnVarints {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    ColumnValues<std::int64_t>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(std::int64_t)); }
    void take(ByteView run, std::size_t n) {
        out.append_varints(run, n);
        lists.held(index, n, justified, sizeof(std::int64_t));
    }
    /// Decodes a column's list from the start of `run` in one checked
    /// pass: the bytes it took, or 0 (see wire::GreedyVarintSink).
    std::size_t take_greedily(ByteView run) {
        const std::uint64_t before = out.size();
        const std::size_t used = out.append_list_of_varints(run, room());
        lists.held(index, out.size() - before, justified, sizeof(std::int64_t));
        return used;
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Real values of a solution's columns (list `index`) into `out`, likewise.
struct ColumnDoubles {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    ColumnValues<double>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(double)); }
    void take(const std::uint8_t* bytes, std::size_t n) {
        out.append_doubles(bytes, n);
        lists.held(index, n, justified, sizeof(double));
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

}  // namespace orvane::ser
