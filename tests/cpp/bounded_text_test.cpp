// Nested error texts cut to their head and tail: a prefix added level by
// level gives the cut of the whole text, whatever characters meet the cut.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testing.hpp"
#include "core/util/bounded_text.hpp"

namespace {

using orvane::bound_text;
using orvane::kMaxEmbeddedText;
using orvane::prepend_bounded;

std::string bounded(std::string text) {
    bound_text(text);
    return text;
}

/// The expected shape of a cut text.
std::string cut_text(std::string_view head, std::size_t cut, std::string_view tail) {
    std::string out(head);
    out += " [... ";
    out += std::to_string(cut);
    out += " bytes cut ...] ";
    out += tail;
    return out;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST_CASE("bounded text: texts up to the bound stay as they are") {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, kMaxEmbeddedText - 1, kMaxEmbeddedText}) {
        const std::string text(length, 'x');
        CHECK_EQ(bounded(text), text);
        std::string prefixed = text.substr(0, length > 3 ? length - 3 : 0);
        prepend_bounded(prefixed, "abc");
        CHECK_EQ(prefixed, "abc" + text.substr(0, length > 3 ? length - 3 : 0));
    }
}

TEST_CASE("bounded text: a longer text keeps whole characters of its head and tail around the count") {
    std::string ascii;
    for (int i = 0; i < 2000; ++i) ascii += std::to_string(10000 + i);  // 10,000 bytes
    CHECK_EQ(bounded(ascii), cut_text(ascii.substr(0, 4096), 1808, ascii.substr(10000 - 4096)));

    // A four-byte character across each cut point goes to the cut part.
    const std::string clef = "\U0001D11E";
    const std::string text = repeated("a", 4094) + clef + repeated("b", 4000) + clef + repeated("c", 4094);
    const std::size_t tail_start = text.size() - 4096 - 2;
    CHECK_EQ(bounded(text), cut_text(text.substr(0, 4094), tail_start - 4094, text.substr(tail_start)));
}

TEST_CASE("bounded text: prefixes added level by level give the cut of the whole text") {
    // Prefixes of ASCII and of two-, three- and four-byte characters, in a
    // cycle whose length is prime to theirs, so that every way a character
    // can meet the head's end comes up.
    const std::vector<std::string> prefixes = {"Error in if-else pass: ", "\u00e9", "Compilation Error: ",
                                               "\u2500\u2500", "", "\U0001F50E x", "ab", "\u00e9\u00e9\u00e9"};
    const std::vector<std::string> innermost = {"ValueError: bottom", repeated("\u2714 tail ", 1500),
                                                std::string(kMaxEmbeddedText + 1, 'z')};
    for (const std::string& inner : innermost) {
        std::string whole = inner;
        std::string text = inner;
        bound_text(text);
        for (std::size_t level = 0; level < 1500; ++level) {
            const std::string& prefix = prefixes[level % prefixes.size()];
            whole.insert(0, prefix);
            prepend_bounded(text, prefix);
            if (text != bounded(whole)) {
                FAIL_TEXT("level " + std::to_string(level) + " of an innermost text of " +
                          std::to_string(inner.size()) + " bytes");
                break;
            }
        }
        CHECK_LE(text.size(), kMaxEmbeddedText + 40);
    }
}

TEST_CASE("bounded text: a long text that was not cut is cut with its prefix") {
    // Its marker-like words stand where no cut puts a marker.
    std::string text(5000, 'a');
    text += " [... 7 bytes cut ...] ";
    text.append(5000, 'b');
    std::string whole = "p: ";
    whole += text;
    prepend_bounded(text, "p: ");
    CHECK_EQ(text, bounded(whole));
}
