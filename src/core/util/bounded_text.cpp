#include "core/util/bounded_text.hpp"

#include <charconv>
#include <optional>
#include <system_error>

namespace orvane {
namespace {

constexpr std::size_t kHalf = kMaxEmbeddedText / 2;
constexpr std::string_view kMarkerOpen = " [... ";
constexpr std::string_view kMarkerClose = " bytes cut ...] ";
/// The most continuation bytes a UTF-8 character has: how far a cut moves
/// back to a character boundary.
constexpr std::size_t kMaxContinuation = 3;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

/// The length of the longest prefix of `text` of at most `n` bytes that
/// ends on a character boundary.
std::size_t boundary_before(std::string_view text, std::size_t n) {
    while (n > 0 && n < text.size() && is_continuation(text[n])) --n;
    return n;
}

/// `head`, the marker counting `cut` bytes, and `tail`.
std::string cut_form(std::string_view head, std::size_t cut, std::string_view tail) {
    const std::string count = std::to_string(cut);
    std::string out;
    out.reserve(head.size() + kMarkerOpen.size() + count.size() + kMarkerClose.size() + tail.size());
    out += head;
    out += kMarkerOpen;
    out += count;
    out += kMarkerClose;
    out += tail;
    return out;
}

/// Where a text that was cut keeps its parts: its head is [0, head), its
/// tail starts at tail_start, and `cut` bytes of the whole text lay between.
struct CutParts {
    std::size_t head;
    std::size_t cut;
    std::size_t tail_start;
};

/// The parts of `text` when it has the shape of a cut: longer than the
/// bound, the marker right after a head of kHalf bytes shortened to a
/// character boundary, a tail of kHalf bytes lengthened likewise. A head
/// ends at most kMaxContinuation bytes before kHalf, and the marker starts
/// with a space where a continuation byte would be, so the first marker
/// found from there on is the one the cut wrote.
std::optional<CutParts> cut_parts(std::string_view text) {
    if (text.size() <= kMaxEmbeddedText) return std::nullopt;
    for (std::size_t head = kHalf - kMaxContinuation; head <= kHalf; ++head) {
        if (text.substr(head, kMarkerOpen.size()) != kMarkerOpen) continue;
        const char* const digits = text.data() + head + kMarkerOpen.size();
        std::size_t cut = 0;
        const auto [end, failure] = std::from_chars(digits, text.data() + text.size(), cut);
        if (failure != std::errc{}) return std::nullopt;
        const std::size_t close = static_cast<std::size_t>(end - text.data());
        if (text.substr(close, kMarkerClose.size()) != kMarkerClose) return std::nullopt;
        const std::size_t tail_start = close + kMarkerClose.size();
        const std::size_t tail = text.size() - tail_start;
        if (tail < kHalf || tail > kHalf + kMaxContinuation) return std::nullopt;
        return CutParts{head, cut, tail_start};
    }
    return std::nullopt;
}

}  // namespace

void bound_text(std::string& text) {
    if (text.size() <= kMaxEmbeddedText) return;
    const std::string_view whole = text;
    const std::size_t head = boundary_before(whole, kHalf);
    const std::size_t tail_start = boundary_before(whole, whole.size() - kHalf);
    text = cut_form(whole.substr(0, head), tail_start - head, whole.substr(tail_start));
}

void prepend_bounded(std::string& text, std::string_view prefix) {
    const std::optional<CutParts> parts = cut_parts(text);
    if (!parts) {
        text.insert(0, prefix);
        bound_text(text);
        return;
    }
    // The whole text grows at its front only: its tail stays, and its head
    // is taken again from the prefix and the old head. Where those are no
    // longer than kHalf, the old head ended before a character that ran past
    // kHalf, which still runs past it, so they are the new head whole.
    std::string front(prefix);
    front.append(text, 0, parts->head);
    const std::size_t head = front.size() <= kHalf ? front.size() : boundary_before(front, kHalf);
    const std::size_t cut = parts->cut + (front.size() - head);
    text = cut_form(std::string_view(front).substr(0, head), cut, std::string_view(text).substr(parts->tail_start));
}

}  // namespace orvane
