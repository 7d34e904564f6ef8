// Benchmark of the LP expression language on 10^6-term texts and models.
// Not a test: it prints wall times and throughput. `make bench` builds
// and runs it (CMake option ORVANE_BENCH).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "translator/lp/lp_expr_parts.hpp"
#include "translator/lp/lp_fold.hpp"
#include "translator/lp/lp_parser.hpp"
#include "translator/lp/lp_render.hpp"
#include "translator/lp/lp_to_expression.hpp"
#include "translator/lp/model_repr.hpp"
#include "quick.hpp"

using namespace orvane;

namespace {

std::string var(std::size_t i) {
    std::string name = "x";
    name += std::to_string(i);
    return name;
}

// The rate is bytes / s / 1e6, so 20,000,000 bytes in 0.5 s print as 40 MB/s; 0 bytes leaves the
// rate out. The size is passed by value before f runs, so a text that f rewrites is counted at its
// former length.
template <class F>
double timed(const char* what, std::size_t bytes, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (bytes != 0) std::printf("%-60s %9.1f ms %9.1f MB/s\n", what, s * 1e3, static_cast<double>(bytes) / s / 1e6);
    else std::printf("%-60s %9.1f ms\n", what, s * 1e3);
    return s;
}

/// "3 x0 - 1.5 x1 + 2 x2 ..." over n variables.
std::string linear_text(std::size_t n, std::mt19937_64& rng) {
    std::string text;
    std::uniform_int_distribution<int> coef(1, 99);
    // Two draws from 1 to 99 joined by a point make a coefficient, so 12 and 5 give "12.5". The
    // first term carries no sign, which lets the text start an expression or follow a " + ".
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += rng() % 2 != 0 ? " + " : " - ";
        text += std::to_string(coef(rng));
        text += '.';
        text += std::to_string(coef(rng));
        text += " x";
        text += std::to_string(i);
    }
    return text;
}

/// "[ 4 x0 ^ 2 + 2 x0 * x7 ... ] / 2" with n quadratic terms over m variables.
std::string quadratic_text(std::size_t n, std::size_t m, std::mt19937_64& rng) {
    std::string text = "[ ";
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) text += " + ";
        text += std::to_string(rng() % 100 + 1);
        const std::size_t i = rng() % m;
        const std::size_t j = rng() % m;
        text += ' ';
        text += var(i);
        // A pair of equal draws is written as a power, so the text mixes both forms of quadratic
        // term.
        if (i == j) {
            text += " ^ 2";
        } else {
            text += " * ";
            text += var(j);
        }
    }
    return text + " ] / 2";
}

// Times the stages in the order they depend on each other, each working on what the one before
// stored. n is the number of variables to create ahead and matters only when fresh_environment is
// false; it must cover the indices used in the text.
void parse_fold_convert(const char* label, const std::string& text, bool fresh_environment, std::size_t n) {
    std::printf("-- %s (%.1f MB)\n", label, static_cast<double>(text.size()) / 1e6);
    std::vector<LpToken> tokens;
    timed("tokenize", text.size(), [&] { tokens = *tokenize_lp_expression(text); });
    LpExprTree tree;
    timed("parse tokens", text.size(), [&] { tree = *parse_lp_tokens(tokens, text); });
    timed("fold", text.size(), [&] { (void)fold_lp_tree(tree); });
    EnvHandle env = Environment::create();
    // Created outside the timing, under the same names as in the text, so the conversion finds its
    // variables instead of adding them.
    if (!fresh_environment) {
        for (std::size_t i = 0; i < n; ++i) (void)add_variable(env, var(i), Vtype::Real, std::nullopt);
    }
    // Declared outside the timed call so that the converted expression outlives it and its release
    // is not measured.
    Expression e = Expression::empty(env);
    timed(fresh_environment ? "convert (creates the variables)" : "convert (variables exist)", text.size(),
          [&] { e = std::move(**lp_tree_to_expression(tree, LpConversionContext{env, "the objective"})); });
    // A second empty environment, because env already has the variables by now. Here the tree and
    // the expression die inside the timed call, so their release counts, unlike in the single
    // stages above.
    EnvHandle again = Environment::create();
    timed("all four, from text, fresh environment", text.size(), [&] {
        auto t = parse_lp_expression(text);
        (void)fold_lp_tree(*t);
        (void)lp_tree_to_expression(*t, LpConversionContext{again, "the objective"});
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Sections to run: "linear", "quadratic", "render" (default: all).
    const auto wanted = [&](std::string_view section) {
        // With no arguments every section runs; otherwise a section runs if one of the arguments
        // equals its name.
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (section == argv[i]) return true;
        return false;
    };
    const std::size_t n = bench::sized<std::size_t>(1'000'000, 10'000);
    std::mt19937_64 rng(7);

    // Built even when the section is not wanted: the rendering part joins both texts, and the
    // quadratic one continues from the same generator, so skipping this would change its terms.
    const std::string linear = linear_text(n, rng);
    if (wanted("linear")) {
        parse_fold_convert("10^6 linear terms", linear, true, n);
        parse_fold_convert("10^6 linear terms", linear, false, n);
    }
    const std::string quadratic = quadratic_text(n, n, rng);
    if (wanted("quadratic")) parse_fold_convert("10^6 quadratic terms", quadratic, false, n);
    if (!wanted("render")) return 0;

    std::printf("-- rendering a model of 10^6 linear and 10^6 quadratic terms\n");
    EnvHandle env = Environment::create();
    for (std::size_t i = 0; i < n; ++i) (void)add_variable(env, var(i), Vtype::Real, std::nullopt);
    Model model = Model::with_environment("bench", std::nullopt, env);
    {
        // Both texts become one objective. The variables exist already, so the conversion resolves
        // names against env, the environment the model was made with.
        auto l = parse_lp_expression(linear + " + " + quadratic);
        (void)fold_lp_tree(*l);
        model.objective = *lp_tree_to_expression(*l, LpConversionContext{env, "the objective"});
    }
    std::string repr;
    // Run without a rate, as the length of the text is not known yet. It fills repr, whose size
    // the next steps pass as their byte count.
    timed("model_repr_text (warm-up)", 0, [&] { repr = model_repr_text(model).value(); });
    timed("model_repr_text", repr.size(), [&] { repr = model_repr_text(model).value(); });
    LpExprParts parts;
    // The next three steps share parts: it is built from the objective, simplified in place, then
    // written as text. Their order cannot change.
    timed("expression_to_repr_tree", repr.size(), [&] { parts = expression_to_repr_tree(*model.objective).value(); });
    timed("simplify", repr.size(), [&] { (void)parts.simplify(); });
    // From here on repr holds the text of the objective alone, no longer that of the model. The LP
    // rate below and the final line use this shorter length.
    timed("repr_tree_to_text", repr.size(), [&] { repr = repr_tree_to_text(parts); });
    std::string lp;
    // The rate counts the bytes of repr, not those of lp, whose size is printed separately at the
    // end.
    timed("LP objective text (to tree, simplify, text)", repr.size(), [&] {
        auto p = expression_to_lp_tree(*model.objective, false);
        (void)p->simplify();
        lp = lp_tree_to_text(*p, true);
    });
    std::printf("(repr %.1f MB, LP text %.1f MB)\n", static_cast<double>(repr.size()) / 1e6,
                static_cast<double>(lp.size()) / 1e6);
    return 0;
}
