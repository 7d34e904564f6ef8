// Line breaking of LP text: the token rules, the joins that keep a
// coefficient with its name, breaks only at blanks between whole tokens,
// long tokens and lengths in characters.
#include <string>
#include <string_view>
#include <vector>

#include "testing.hpp"
#include "translator/lp/lp_wrap.hpp"

namespace {

using Pieces = std::vector<std::string>;

Pieces wrapped(std::string_view text, std::size_t width) {
    Pieces out;
    for (const std::string_view piece : orvane::wrap_lp_line(text, width)) out.emplace_back(piece);
    return out;
}

struct WrapCase {
    const char* text;
    std::size_t width;
    Pieces pieces;
};

}  // namespace

TEST_CASE("wrap_lp_line: pieces by the token rules") {
    const WrapCase cases[] = {
        {"", 88, {}},
        {"x + y", 88, {"x + y"}},
        // Words and single spaces; a piece keeps its spaces at either end.
        {"abc def", 3, {"abc", " ", "def"}},
        {"abc def", 5, {"abc ", "def"}},
        // An operator carries its name and the space after it.
        {"x + y", 3, {"x ", "+ y"}},
        {"x * y + z", 4, {"x ", "* y ", "+ z"}},
        // A token longer than the width stands alone; the line before it ends.
        {"a bbbbbbbbbb c", 5, {"a ", "bbbbbbbbbb", " c"}},
        // "^", "]", "/" and "." are tokens of one character; the exponent and
        // the halving "2" stay apart from the term after them.
        {"x ^ 2 + y", 5, {"x ^ 2", " + y"}},
        {"[ x ] / 2 + y", 7, {"[ x ] /", " 2 + y"}},
    };
    for (const WrapCase& c : cases) {
        INFO("text: '", c.text, "' width ", c.width);
        CHECK_EQ(wrapped(c.text, c.width), c.pieces);
    }
}

TEST_CASE("wrap_lp_line: a coefficient is never parted from its name") {
    const WrapCase cases[] = {
        // Without the join "+ 2 " would end a line and "e5" begin the next,
        // which the reader joins into the number 2e5.
        {"x + 2 e5", 5, {"x ", "+ 2 e5"}},
        {"x - 0.5 y", 6, {"x ", "- 0.5 y"}},
        {"-1 abc + y", 4, {"-1 abc", " + y"}},
        {"[ 4 abc ^ 2 ] / 2", 6, {"[ 4 abc", " ^ 2 ]", " / 2"}},
        // The leading coefficient of a sum, which no operator precedes.
        {"3 e5 + y", 3, {"3 e5", " ", "+ y"}},
        // Only numbers join: a name after an operator ends its token.
        {"+ y z", 4, {"+ y ", "z"}},
        // A number before an operator or the end joins nothing.
        {"2 + y", 1, {"2", " ", "+ y"}},
        {"x ^ 2", 1, {"x", " ", "^", " ", "2"}},
    };
    for (const WrapCase& c : cases) {
        INFO("text: '", c.text, "' width ", c.width);
        CHECK_EQ(wrapped(c.text, c.width), c.pieces);
    }
}

TEST_CASE("wrap_lp_line: lengths in characters") {
    // "éé" is four bytes and two characters.
    CHECK_EQ(wrapped("\u00e9\u00e9 \u00e9\u00e9", 5), Pieces{"\u00e9\u00e9 \u00e9\u00e9"});
    CHECK_EQ(wrapped("\u00e9\u00e9 \u00e9\u00e9", 4), Pieces{"\u00e9\u00e9 ", "\u00e9\u00e9"});
    // An ill-formed byte is one character.
    CHECK_EQ(wrapped("ab\xff" "cd ef", 5), Pieces{"ab\xff" "cd", " ef"});
}

TEST_CASE("wrap_lp_line: a line breaks only at a blank between whole tokens") {
    const std::string long_name(85, 'a');
    const WrapCase cases[] = {
        // A number of several tokens ('2' '.' '5 a...') stays whole, however long.
        {"2.5 e5 + y", 3, {"2.5 e5", " ", "+ y"}},
        {"0.5 abc", 4, {"0.5 abc"}},
        {"0.0000001 x - 1000000000000000000000 y", 12, {"0.0000001 x ", "- 1000000000000000000000 y"}},
        // Names with "," or a leading "_" stay whole in lists and after a coefficient.
        {"aaa p,q b", 5, {"aaa ", "p,q b"}},
        {"3 p,q + y", 4, {"3 p,q", " + y"}},
        {"_ab", 2, {"_ab"}},
        // The signs of a bracket and an exponent stay where they are written.
        {"[ 4 x * y ] / 2", 3, {"[ 4 x", " ", "* y ", "] /", " 2"}},
        // Only ASCII white space is a blank: LP readers take a no-break space inside a name.
        {"ab\u00a0cd ef", 3, {"ab\u00a0cd", " ef"}},
        {"a\tb", 1, {"a", "\t", "b"}},
    };
    for (const WrapCase& c : cases) {
        INFO("text: '", c.text, "' width ", c.width);
        CHECK_EQ(wrapped(c.text, c.width), c.pieces);
    }
    // The objective of 2.5 and a name of 85 characters: one piece of 89.
    const std::string objective = "2.5 " + long_name + " + y";
    CHECK_EQ(wrapped(objective, 88), Pieces{"2.5 " + long_name, " + y"});
}

TEST_CASE("wrap_lp_line: the pieces are the text, each within the width") {
    std::string text = "5 v0";
    for (int i = 1; i < 400; ++i)
        text += (i % 3 == 0 ? " - " : " + ") + std::to_string(i * 7 % 1000) + " v" + std::to_string(i);
    for (const std::size_t width : {1, 10, 88}) {
        std::string joined;
        for (const std::string_view piece : orvane::wrap_lp_line(text, width)) {
            joined += piece;
            // Every token of this text (' + 993 v399' at most) fits in 10 characters.
            if (width >= 10) CHECK_LE(piece.size(), width);
        }
        CHECK_EQ(joined, text);
    }
    std::string out = "obj:";
    orvane::append_wrapped_lp_line(out, "x + y", 3);
    CHECK_EQ(out, "obj: x \n + y\n");
}
