// The reader's plain-sum path against its general chain: a text read as a
// plain linear sum must give, to the bit, the model the tokenizer, parser,
// folding and conversion give. Wrapping a text in parentheses gives the
// chain the very same tree but is no plain sum, so each random text is read
// both ways and the two models compared slot by slot.
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/model/model.hpp"
#include "testing.hpp"
#include "translator/lp/lp_linear_sum.hpp"
#include "translator/lp/lp_name_map.hpp"
#include "translator/lp/lp_reader.hpp"

namespace {

using namespace orvane;

/// Everything an expression holds, floats as bits.
std::string exact(const Expression& e) {
    std::string out = "size " + std::to_string(expr::size(e)) + " vars " + std::to_string(expr::num_variables(e)) +
                      " offset " + std::to_string(std::bit_cast<std::uint64_t>(expr::offset(e)));
    expr::for_each_linear_slot(e, [&](VarId id, double v, bool active) {
        if (active || std::bit_cast<std::uint64_t>(v) != 0)
            out += " | " + std::to_string(index_of(id)) + (active ? "* " : " ") +
                   std::to_string(std::bit_cast<std::uint64_t>(v));
    });
    out += expr::has_quadratic(e) ? " quadratic" : "";
    return out;
}

std::string exact(const Model& m) {
    std::string out;
    for (const std::string& name : variable_names(m.environment)) out += name + " ";
    out += "\nobjective " + exact(*m.objective);
    for (std::size_t i = 0; i < m.constraints.size(); ++i) {
        const Constraint& c = m.constraints.at(i);
        out += "\n" + m.constraints.key_at(i) + " " + exact(*c.lhs) + " rhs " +
               std::to_string(std::bit_cast<std::uint64_t>(c.rhs));
    }
    return out;
}

std::string read_exact(const std::string& text) {
    auto m = read_lp(text);
    return m ? exact(*m) : "refused: " + m.error().text;
}

/// A random plain sum over a few names: signs of both kinds, zeros, exponents,
/// numbers that underflow or whose sums overflow, constants, "*", spacing.
std::string random_sum(std::mt19937_64& rng) {
    const char* names[] = {"x", "y", "z1", "Ab_c", "e5", "x2", "longer_name_than_sixteen"};
    const char* numbers[] = {"3", "0", "0.0", "2.5", "1e3", "1E-2", ".5", "7.", "1e-400", "1e308", "0.1",
                             "123456789.123", "4e-320", "1", "00", "2e+2"};
    const auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
    std::string out;
    const std::size_t terms = 1 + rng() % 8;
    for (std::size_t k = 0; k < terms; ++k) {
        const char* space = rng() % 4 == 0 ? "" : " ";
        if (k > 0) out += std::string(space) + (rng() % 2 != 0 ? "+" : "-") + space;
        if (rng() % 3 == 0) out += rng() % 2 != 0 ? "- " : "+";
        switch (rng() % 5) {
            case 0: out += pick(names); break;                                    // x
            case 1: out += std::string(pick(numbers)) + " " + pick(names); break;  // c x
            case 2: out += std::string(pick(numbers)) + " * " + pick(names); break;
            case 3: out += pick(numbers); break;                                  // a constant
            default: out += std::string(pick(numbers)) + pick(names); break;       // 'cx'
        }
    }
    return out;
}

}  // namespace

TEST_CASE("lp linear sums: the plain-sum path gives the general chain's model, bit for bit") {
    std::mt19937_64 rng(17);
    std::size_t plain = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string objective = random_sum(rng);
        const std::string left = random_sum(rng);
        const std::string right = rng() % 2 != 0 ? "5" : "-1e300";
        const auto text = [&](bool wrapped) {
            const auto side = [&](const std::string& s) { return wrapped ? "( " + s + " )" : s; };
            return "Maximize\n obj: " + side(objective) + "\nSubject To\n c1: " + side(left) + " <= " + right +
                   "\n c2: " + side("y + " + left) + " >= 0\nBounds\n -2 <= y <= 3\nGenerals\n z1\nEnd";
        };
        CAPTURE(text(false));
        LpLinearSum sum;
        if (read_lp_linear_sum(objective, sum) && read_lp_linear_sum(left, sum)) ++plain;
        CHECK_EQ(read_exact(text(false)), read_exact(text(true)));
    }
    CHECK_GT(plain, 2500u);  // the generator makes plain sums; the path under test was taken
}

TEST_CASE("lp linear sums: what is read and what is left to the general chain") {
    LpLinearSum sum;
    const auto terms = [&](std::string_view text) {
        if (!read_lp_linear_sum(text, sum)) return std::string("not plain");
        std::string out;
        for (const LpLinearTerm& t : sum.terms) out += std::string(t.name) + ":" + std::to_string(t.coefficient) + " ";
        return out + "k:" + std::to_string(sum.constant);
    };
    CHECK_EQ(terms("3 x - 2.5 y + z"), "x:3.000000 y:-2.500000 z:1.000000 k:0.000000");
    CHECK_EQ(terms("+1 x +2 y -1 z"), "x:1.000000 y:2.000000 z:-1.000000 k:0.000000");
    CHECK_EQ(terms("- 3 x - - 2 y + - z + 4 - 1"), "x:-3.000000 y:2.000000 z:-1.000000 k:3.000000");
    CHECK_EQ(terms("0 x + 0 * y + 5 * z - 0"), "x:0.000000 y:0.000000 z:5.000000 k:0.000000");
    CHECK_EQ(terms("2x+3y"), "x:2.000000 y:3.000000 k:0.000000");
    CHECK_EQ(terms("1e5x"), "x:100000.000000 k:0.000000");
    CHECK_EQ(terms("  7  "), "k:7.000000");
    for (const std::string_view text : {"", " ", "x +", "+", "- - x", "x y", "x 2", "2 * 3", "2 *", "x * y", "3 x ^ 2",
                                        "[ x ]", "(x)", "x\t+ y", "1e400 x", "1.2.3 x", "x.5", "caf\u00e9", "x + 2 3",
                                        "x / 2", "x ) + y", "x - - - y"})
        CHECK_MESSAGE(terms(text) == "not plain", text);
}

TEST_CASE("lp name map: names of every length, growth, and names that share their first bytes") {
    std::vector<std::string> names;
    for (std::size_t length = 1; length <= 40; ++length)
        for (char c : std::string("abAB_9")) names.push_back(std::string(length, 'x') + c);
    names.push_back("");
    // The same first 16 bytes, then different tails or lengths.
    for (const char* name : {"pppppppppppppppp", "ppppppppppppppppq", "ppppppppppppppppr", "ppppppppppppppppqq"})
        names.emplace_back(name);
    LpNameMap map(3);  // grows on the way
    for (std::size_t i = 0; i < names.size(); ++i) {
        REQUIRE_FALSE(map.find(LpNameMap::key(names[i])).has_value());
        map.insert(LpNameMap::key(names[i]), static_cast<std::uint32_t>(i));
    }
    CHECK_EQ(map.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) CHECK_EQ(map.find(LpNameMap::key(names[i])), i);
    for (const std::string_view absent : {"y", "xa ", "pppppppppppppppps", "ppppppppppppppppp",
                                          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})
        CHECK_FALSE(map.find(LpNameMap::key(absent)).has_value());
}
