/*
 * Keeps analysis values by string key and renders them as aligned text. Merging goes through the
 * same insertion as single values, so a value displaced by a newer one under its key is kept in a
 * separate list. The typed lookups return pointers into the stored entries, or null.
 */
#include "transformations/analysis_cache.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/text/unicode.hpp"

namespace orvane {

bool append_value_text(std::string& out, const AnalysisValue& v) {
    // Only a ForeignValue can report failure here; the other alternatives go to the append_text
    // overload for their type and yield true.
    return std::visit(
        [&out](const auto& value) -> bool {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, ForeignValue>) {
                return value.append_text(out);
            } else {
                append_text(out, value);
                return true;
            }
        },
        v);
}

void AnalysisCache::insert(std::string key, AnalysisValue value) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        entries_.emplace(std::move(key), std::move(value));
        return;
    }
    // The new value takes over the existing entry, while the old one moves to replaced_ together
    // with the key.
    AnalysisValue old = std::exchange(it.value(), std::move(value));
    replaced_.push_back(Replaced{std::move(key), 0, std::move(old)});
}

void AnalysisCache::merge(AnalysisCache other) {
    // On a shared key the value from `other` wins, and the one held here goes to replaced_.
    for (auto it = other.entries_.begin(); it != other.entries_.end(); ++it)
        insert(it->first, std::move(it.value()));
}

const AnalysisValue* AnalysisCache::find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

const MaxBias* AnalysisCache::max_bias() const {
    const AnalysisValue* v = find("max-bias");
    // A value of another type under this key gives null, just as a missing key does.
    return v != nullptr ? std::get_if<MaxBias>(v) : nullptr;
}

const BinarySpinInfo* AnalysisCache::binary_spin_info() const {
    const AnalysisValue* v = find("binary-spin");
    return v != nullptr ? std::get_if<BinarySpinInfo>(v) : nullptr;
}

const IfElseInfo* AnalysisCache::if_else_info() const {
    const IfElseInfo* last = nullptr;
    // Searches by type, whatever the key; the last match in iteration order wins.
    for (const auto& [key, value] : entries_)
        if (const auto* info = std::get_if<IfElseInfo>(&value)) last = info;
    return last;
}

std::optional<std::string> cache_text(const AnalysisCache& cache) {
    std::size_t width = 0;
    for (const auto& [key, value] : cache.entries()) width = std::max(width, key.size());
    // One more than the longest key, so "max-bias" (8) beside "binary-spin" (11) gives width 12
    // and leading runs of 4 and 1 spaces.
    ++width;
    std::string out;
    bool first = true;
    for (const auto& [key, value] : cache.entries()) {
        if (!first) out += '\n';
        first = false;
        // Padded to `width` characters, although the width counts bytes.
        const std::size_t chars = text::code_point_count(key);
        if (chars < width) out.append(width - chars, ' ');
        out += key;
        out += ": ";
        // One value without text discards the lines built so far; an empty cache instead yields an
        // empty string.
        if (!append_value_text(out, value)) return std::nullopt;
    }
    return out;
}

}  // namespace orvane
