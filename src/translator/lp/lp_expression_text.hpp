// The LP text of an expression, written straight from its stored terms.
//
// The text is exactly what expression_to_lp_tree, LpExprParts::simplify and
// append_lp_text give for the expression (lp_expr_parts.hpp,
// lp_render.hpp): that chain builds, folds and walks a tree per expression,
// which costs more than the text itself; this one writes each term once.
// The two are held equal by tests over random expressions.
//
// For the trees that expression_to_lp_tree builds, the chain comes to this
// (c a coefficient not equal to 0, in plain float text; W the quadratic
// coefficient, 2c in the objective):
//
//   "[ " q1 q2 ... " ]", " / 2" when halved   quadratic part with a non-zero
//                                           entry (none without one)
//   l1 l2 ...                               linear terms, after " + " when a
//                                           bracket precedes, or after " " when
//                                           the first term is negative
//   " + " c or " - " |c|                    the offset, when not 0 (NaN is not 0)
//
// The first term of a sum is 'c x' ('x' when c is 1), each further term
// " + c x" or, when c is negative, " - |c| x". Quadratic terms are 'W x * y'
// and 'W x ^ 2' the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression_fwd.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// The names of every slot of an environment (removed ones included) in
/// 16 bytes each, a name of up to 15 bytes held in place: a writer that looks
/// names up in random order then misses the cache once per name, and can ask
/// for the entries it will need ahead of time (prefetch).
class LpNameTable {
public:
    /// Appends the name of the environment's next slot.
    void push(std::string_view name);
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    /// Asks the processor to bring the entry of slot `id` into the cache.
    void prefetch(VarId id) const noexcept {
        if (index_of(id) < entries_.size()) __builtin_prefetch(&entries_[index_of(id)]);
    }
    /// The name of slot `id`; beyond the table is a fatal error.
    [[nodiscard]] std::string_view operator[](VarId id) const;

private:
    static constexpr std::uint8_t kLong = 0xFF;
    struct Entry {
        char text[15];      ///< the name, or the offset (8 bytes) and length (4 bytes) of a long one in pool_
        std::uint8_t size;  ///< the length of a short name, or kLong
    };
    static_assert(sizeof(Entry) == 16);

    std::vector<Entry> entries_;
    std::string pool_;  ///< long names
};

/// Appends the LP text of `e`: W = c with `keep_quadratic_coefficients`,
/// 2c without; " / 2" after the bracket when `halved`. Fails with
/// "cannot create an LP file from a model with higher order terms" when `e`
/// has a higher-order part (even an empty one), appending nothing. Names are
/// read from the environment of `e` under one lock; a term on a slot beyond
/// it is a fatal error. Asks for interrupts every thousand terms or so:
/// interrupted, with `out` holding a part of the text (util/interrupt.hpp).
/// O(stored terms + length of the text).
[[nodiscard]] std::expected<void, TranslationErr> append_lp_expression_text(std::string& out, const Expression& e,
                                                                            bool keep_quadratic_coefficients,
                                                                            bool halved);

/// The same with the names of `names`, which holds the slots of the
/// expression's environment; takes no lock.
[[nodiscard]] std::expected<void, TranslationErr> append_lp_expression_text(std::string& out, const Expression& e,
                                                                            bool keep_quadratic_coefficients,
                                                                            bool halved, const LpNameTable& names);

}  // namespace orvane
