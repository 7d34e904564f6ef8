// A polynomial over the variables of one environment.
//
// The model users see: a constant `offset`; a dense `linear` array of
// coefficients with one `active` flag per slot (the array's length is the
// expression's size(); num_variables() counts the set flags); an optional
// quadratic part with one row per slot, each row sorted by neighbour and the
// pair {i, j} kept once in the row of min(i, j); an optional higher-order
// part of terms of three or more factors keyed by their sorted indices.
// "Optional" is visible: a part that is present but empty differs from an
// absent one (has_quadratic, equality), and only prune_zeros drops a part.
//
// The storage is sparse (see linear_part.hpp, quadratic_part.hpp,
// higher_order_part.hpp, all internal to the expression code): every cost
// below grows with the number of stored terms, never with the highest
// variable index. `2 * x[4000000000]` stores one coefficient. An expression
// is its environment handle, its constant and one pointer to its parts,
// which are allocated with the first term and hold the first few terms of
// each part inline: a one- or two-term temporary costs one allocation and
// moves at the cost of a pointer. Copies share the parts (copy on write,
// cow_box.hpp): a copy costs O(1), and the first change of an expression
// whose parts another copy holds copies them then, O(n); reading never
// copies. In the costs, n is the number of stored entries of the
// expression worked on, m those of the other operand, r the length of one
// quadratic row.
//
// Products reduce by variable type, read from the environment under its lock
// (once per add_quadratic, once per product term): a binary x·x is x, a spin
// x·x is 1, integer and real variables keep the power. Sums, differences and
// negation never drop a zero term; products and scaling prune (prune_zeros)
// before they return. Zero means "compares equal to 0.0": -0.0 is zero, NaN
// never is. Coefficients are combined in the order the operations document,
// so floating-point results are reproducible bit for bit.
//
// Higher-order terms are listed, written and encoded in insertion order.
//
// Inactive slots have values too. Negation and scaling change every slot of
// the dense array, so after `-(x5)` the inactive slots 0..4 hold -0.0 and
// after a scaling by infinity they hold NaN: get_linear, the listings (NaN is
// not zero), equality, evaluation order and the encoded array all show it, and
// an addition adds the right operand's slot values at the left operand's
// active slots. The sparse layout reproduces this exactly (linear_part.hpp).
//
// Construction                      result                                   cost
//   empty(env)                      no term, offset 0.0, size 0              O(1)
//   from_term(env, i, a)            a·x_i; size i + 1                        O(1)
//   from_term_with_offset(.., b)    a·x_i + b                                O(1)
//   from_two_terms(env, i, a, j, b) a·x_i + b·x_j (a + b at i when i == j)   O(1)
//   from_small(env, t)              the expression the few terms stand for   O(1)
//   clone(), clone_with_env(env)    copy (on another environment)            O(1) (*)
// Insertion (in place, never fail; a bad index or a busy environment lock is a fatal error)
//   activate(i)                     x_i part of the expression               O(1) expected
//   add_quadratic(i, j, c)          + c·x_i·x_j, reduced                      O(log n + r)
//   add_product_term(list, c)       + c·∏ list, reduced                       O(k log k) for k factors
//   add_dense_quadratic(M, n)       + the n×n matrix's quadratic form         O(n²) (**)
//   prune_zeros()                   drops zero quadratic/higher-order terms  O(n)
// Arithmetic (two environments -> different_envs, operands unchanged)
//   add, sub(a, b)                  copy of a, b's terms inserted             O(n + m)
//   add_assign, sub_assign(b)       the same, in place                        O(m) (*)
//   add_small(t, negate)            add_assign of from_small(t), directly     O(1) expected
//   add_smalls(terms)               add_small of each, in one batch           O(k log k)
//   add_variable_assign(v, c)       + c·v in place                            O(1) expected
//   neg(a), scale(a, x), scale_assign(x)                                      O(n)
//   mul_variable(a, v)              a·v                                       O(n log n)
//   mul(a, b), mul_assign(b)        every term of a times every term of b     O(n·m)
// (*) add_assign: plus O(n) when b's inactive slots hold NaN (after a
// scaling by inf or NaN), and when b adds a -0.0 where this expression's
// inactive slots hold -0.0 (it works on a copy then: all or nothing, below).
// Copies: plus O(n) at the first change of either.
// (**) the one insertion that fails: it stops for an interrupt, half done.
// Queries
//   degree(), get_linear, get_quadratic, higher_order_coefficient, is_equal,
//   equal_contents, contains_variable, components(): see each member.
//   substitute(e, target, p) (substitute.cpp), evaluate (evaluate.hpp),
//   collectors (collectors.hpp), rebuilding from stored arrays (restore.hpp).
//
// An expression is a plain value for one thread at a time. The member
// functions that only read never change the storage. In-place insertions in
// random index order leave it partly unsorted, and each ascending visit then
// sorts a copy of the unsorted part; normalize() sorts the storage itself, so
// call it before visiting one expression many times (evaluation over many
// samples). New values returned by the arithmetic are normalized already.
//
// This header is the class itself and changes with it. Code outside the
// expression sources works through the headers beside it, which do not:
//   expression_fwd.hpp         the name, for passing expressions by reference
//   expression_box.hpp         holding one without its layout (models, constraints)
//   expression_terms.hpp       the constant, sizes and visits over the terms
//   expression_queries.hpp     degree, coefficients, listings, equality
//   expression_building.hpp    a new expression, then terms inserted in place
//   expression_arithmetic.hpp  in-place sums and products, copies, substitution
//   restore.hpp                rebuilding from stored arrays
// Include this one where the class itself is needed: the expression sources,
// the operators (algebra.hpp, lazy_expression.hpp) and code that keeps
// expressions by value on a hot path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/component_list.hpp"
#include "core/expression/dense_matrix.hpp"
#include "core/expression/expression_error.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/expression/quad_entry.hpp"
#include "core/expression/small_terms.hpp"
#include "core/util/cow_box.hpp"
#include "core/util/function_ref.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

class ExpressionRestore;
class ExpressionAssembly;
class EnvContentsMemo;
template <class T>
class Boxed;

namespace expression_detail {
struct Parts;
class LinearPart;
class QuadraticPart;
class HigherOrderPart;
}  // namespace expression_detail

/// The types of the variables that carry a diagonal quadratic entry (x_i·x_i),
/// ascending by id: what the reduction of those entries reads.
using DiagonalTypes = std::vector<std::pair<VarId, Vtype>>;

class Expression {
public:
    Expression(const Expression& other);
    Expression(Expression&& other) noexcept;
    Expression& operator=(const Expression& other);
    Expression& operator=(Expression&& other) noexcept;
    ~Expression();

    // -- Construction -------------------------------------------------------

    /// Constant 0.0, size 0, no quadratic or higher-order part.
    static Expression empty(EnvHandle env);
    /// a·x_i: size i + 1, x_i active with coefficient a.
    static Expression from_term(EnvHandle env, VarId i, double a);
    /// a·x_i + b.
    static Expression from_term_with_offset(EnvHandle env, VarId i, double a, double b);
    /// 0.0 + a at i, then + b at j: size max(i, j) + 1, both active.
    static Expression from_two_terms(EnvHandle env, VarId i, double a, VarId j, double b);
    /// The expression `t` stands for (small_terms.hpp). O(1).
    static Expression from_small(EnvHandle env, const SmallTerms& t);
    /// A copy sharing the environment handle; it shares the parts until one
    /// of the two changes. O(1).
    [[nodiscard]] Expression clone() const { return *this; }
    /// A copy bound to `env`, whose slots must mirror this one's (not checked). O(1), as clone().
    [[nodiscard]] Expression clone_with_env(EnvHandle env) const;

    // -- Fields ---------------------------------------------------------------

    [[nodiscard]] const EnvHandle& env() const noexcept { return env_; }
    /// The constant term.
    [[nodiscard]] double offset() const noexcept { return offset_; }
    void set_offset(double v) noexcept { offset_ = v; }
    /// Length of the dense linear and active arrays (one more than the largest index reached, or more).
    [[nodiscard]] std::uint64_t size() const noexcept;
    /// Number of active variables (those with coefficient 0.0 included).
    [[nodiscard]] std::uint64_t num_variables() const noexcept;
    [[nodiscard]] bool has_quadratic() const noexcept;
    [[nodiscard]] bool has_higher_order() const noexcept;
    /// Size 0 and neither quadratic nor higher-order part.
    [[nodiscard]] bool is_constant() const noexcept;
    /// Whether slot i is active (false beyond the size).
    [[nodiscard]] bool is_active(VarId i) const;
    /// Stored item counts. O(rows).
    [[nodiscard]] ExpressionStorage storage() const;

    // -- Insertion ------------------------------------------------------------

    /// Makes x_i part of the expression, growing the size to i + 1 if needed;
    /// a slot inside the size keeps its value. Returns i.
    VarId activate(VarId i);
    /// Grows the size to n (nothing when n is not larger); activates nothing.
    /// n above 2^32 - 1 (a 32-bit count) is a fatal error.
    void resize(std::uint64_t n);
    /// For each i < |v| that is active or flagged in m: activate i, add v[i].
    /// |v| above the size or |m| below |v| is a fatal error. O(|v|).
    void add_linear_masked(std::span<const double> v, std::span<const std::uint8_t> m);
    /// Activates i and adds c to its coefficient (`e += v` once the environments were compared).
    void add_linear(VarId i, double c);
    /// Makes room for n active slots in all, so that activating up to n
    /// allocates nothing more; no visible change.
    void reserve_linear(std::size_t n);
    /// Adds c·x_i·x_j: activates i and j, creates the quadratic part; i == j
    /// reads i's type and folds into the offset (spin) or the linear part
    /// (binary); otherwise a zero c stores nothing. O(log n + r), and one
    /// environment lock when i == j.
    void add_quadratic(VarId i, VarId j, double c);
    /// Adds c times the product of the listed variables (at least one; fatal
    /// error otherwise), reduced by type; activates every listed index and
    /// creates the higher-order part. By the reduced length: 0 into the
    /// offset, 1 the linear part, 2 add_quadratic, 3+ the higher-order term
    /// (a zero c leaves a 0.0 term). One environment lock for the reduction.
    void add_product_term(std::span<const VarId> indices, double c);
    /// The coefficient of the term of `indices` (any order, at least one;
    /// fatal error otherwise), inserted as 0.0; creates the higher-order part.
    /// Activates nothing.
    double& higher_order_entry(std::span<const VarId> indices);
    /// Removes quadratic and higher-order terms that compare equal to 0.0 and
    /// drops a part left empty. Linear coefficients and flags stay. O(n).
    void prune_zeros();
    /// Adds the quadratic form of the n×n matrix `m`: for each row e, the
    /// diagonal M[e][e] (zero included), then M[e][s] + M[s][e] for s > e
    /// unless zero (NaN is not zero). While the expression holds no quadratic
    /// entry and no higher-order term, rows are built whole in sorted order
    /// (each element read once, one environment lock for the types of slots
    /// 0..n-1, which must exist); otherwise every term goes through
    /// add_quadratic. Creates the quadratic part. All or nothing: the terms
    /// go into a copy of the parts, which replaces them once whole, and
    /// checks for interrupts between rows stop it with interrupted, the
    /// expression left as it was (util/interrupt.hpp). O(n²), and one copy
    /// of the stored terms.
    ExprResult<void> add_dense_quadratic(const DenseMatrixView& m);
    /// The same for the row-major n×n `matrix`; |matrix| < n² is a fatal error.
    ExprResult<void> add_dense_quadratic(std::span<const double> matrix, std::uint32_t n);
    /// Adds c·x_i·x_j like add_quadratic but appends to the row without
    /// searching and without the zero test; an append below a row's last
    /// neighbour is a fatal error. O(1) amortized and one environment lock.
    void push_quadratic_sorted(VarId i, VarId j, double c);
    /// Puts the storage in canonical (ascending) order; no visible change. O(n log n) worst.
    void normalize();

    // -- Arithmetic -----------------------------------------------------------
    // The new values hold the first operand's environment handle. Operands of
    // different environments are refused before anything is built or changed.

    /// e + 1·v.
    static ExprResult<Expression> add_variable(const Expression& e, const VarRef& v);
    /// e - 1·v.
    static ExprResult<Expression> sub_variable(const Expression& e, const VarRef& v);
    /// a + b: a copy of a grown to b's size; b's offset, linear coefficients at
    /// the slots active in a or b, quadratic entries (add_quadratic) and
    /// higher-order terms added in that order. No pruning. O(n + m).
    static ExprResult<Expression> add(const Expression& a, const Expression& b);
    /// a + (-b), likewise.
    static ExprResult<Expression> sub(const Expression& a, const Expression& b);
    /// Every coefficient and the constant negated (0.0 becomes -0.0); no pruning. O(n).
    static Expression neg(const Expression& a);
    /// Every coefficient and the constant times x, then prune_zeros. O(n).
    static Expression scale(const Expression& a, double x);
    /// a·v: the constant becomes a linear term, linear terms quadratic ones,
    /// and so on, each reduced; then prune_zeros. O(n log n). Asks for
    /// interrupts once, after the work: interrupted (util/interrupt.hpp).
    static ExprResult<Expression> mul_variable(const Expression& a, const VarRef& v);
    /// a·b: every term of a times every term of b, reduced, then prune_zeros.
    /// O(n·m). Asks for interrupts before each term of a side is paired with
    /// the other side: interrupted.
    static ExprResult<Expression> mul(const Expression& a, const Expression& b);

    // The in-place operations below change the expression all or nothing:
    // running out of memory (std::bad_alloc) leaves it as it was. Each makes
    // room for what it inserts before it changes anything; where that room
    // cannot be told in advance (an addition that adds -0.0 to a linear
    // coefficient, a scaling), it works on a copy that replaces the value
    // when done, at the cost of a copy. add_smalls and add_assign_typed,
    // which fill values being built, do not promise it.

    /// this := this + b, in place. O(m).
    ExprResult<void> add_assign(const Expression& b);
    /// this := this + (-b), in place. O(m).
    ExprResult<void> sub_assign(const Expression& b);
    /// this := this·b. O(n·m).
    ExprResult<void> mul_assign(const Expression& b);
    /// this := x·this, then prune_zeros. O(n).
    void scale_assign(double x);
    /// this := this + from_small(t) (negate: minus), without building it; the
    /// caller compared the environments. Takes no lock (a pair is never x·x).
    /// O(1) expected.
    void add_small(const SmallTerms& t, bool negate);
    /// add_small(t, false) for each of `terms` in order, the same to the last
    /// bit, with room for the linear terms made once and the terms inserted
    /// by ascending id (no growth step or index per term). The caller
    /// compared the environments. O(k log k) for k terms.
    void add_smalls(std::span<const SmallTerms> terms);
    /// this := this + coef·v (the body of `e += v`, `e -= v`). O(1) expected.
    ExprResult<void> add_variable_assign(const VarRef& v, double coef);
    /// The types of this expression's diagonal variables, read now: one
    /// environment lock when there is a diagonal entry, none otherwise. O(rows).
    [[nodiscard]] DiagonalTypes diagonal_types() const;
    /// True when a quadratic entry pairs a variable with itself: adding this
    /// expression to another reads that variable's type. O(rows); no lock.
    [[nodiscard]] bool has_diagonal() const;
    /// this := this + b (or - b), reducing b's diagonal entries by `types`
    /// (b.diagonal_types() read earlier) instead of the environment: takes no
    /// lock. The caller compared the environments. O(m).
    void add_assign_typed(const Expression& b, bool negate, const DiagonalTypes& types);

    // -- Queries --------------------------------------------------------------

    /// 1 if some linear slot is not zero, 2 if a quadratic row holds an entry
    /// (whatever its value), the longest higher-order key when that part holds
    /// a term (it replaces the others); else 0. O(n).
    [[nodiscard]] std::size_t degree() const;
    /// Slot i's coefficient, active or not; out of range at or beyond the size.
    [[nodiscard]] ExprResult<double> get_linear(VarId i) const;
    /// The pair's coefficient or 0.0; out of range names i first, then j.
    [[nodiscard]] ExprResult<double> get_quadratic(VarId i, VarId j) const;
    /// The term's coefficient or 0.0 (no reduction: a repeated binary index
    /// finds nothing); the first index in list order that is not active is out of range.
    [[nodiscard]] ExprResult<double> higher_order_coefficient(
        std::span<const VarId> indices) const;
    /// The stored coefficient of the pair {i, j}, or 0.0. O(log n + log r).
    [[nodiscard]] double quadratic_coefficient(VarId i, VarId j) const;
    /// True when v occurs in a component (a term whose coefficient is not zero). O(n).
    [[nodiscard]] bool contains_variable(VarId v) const;
    /// The non-zero terms: the constant, linear terms ascending, quadratic
    /// entries row by row, higher-order terms in insertion order. O(n log n).
    [[nodiscard]] ComponentList components() const;

    /// Same environment id, offset, variable count, linear array, quadratic
    /// part (presence, then pairs, a missing pair = 0.0) and higher-order part
    /// (presence, then terms); floats by ==. Takes each environment's lock
    /// once. Checks for interrupts as it goes: interrupted. O(n + m).
    [[nodiscard]] static ExprResult<bool> is_equal(const Expression& a, const Expression& b);
    /// Environments equal by content, then offset, linear array, quadratic and
    /// higher-order parts as in is_equal, active flags and variable count.
    /// Checks for interrupts as is_equal. O(n + m + variables).
    [[nodiscard]] static ExprResult<bool> equal_contents(const Expression& a, const Expression& b);
    /// equal_contents with the environments compared through `envs`: for
    /// many expressions over the same two environments, compared once.
    [[nodiscard]] static ExprResult<bool> equal_contents(const Expression& a, const Expression& b,
                                                         EnvContentsMemo& envs);
    /// The higher-order terms of a and b agree, a missing term counting as
    /// 0.0 (an absent part as an empty one). Never stops for an interrupt,
    /// which waits for the next check after it. O(terms).
    [[nodiscard]] static bool higher_order_terms_equal(const Expression& a, const Expression& b);

    /// e with every occurrence of `target` replaced by `replacement`, built
    /// term by term (see substitute.cpp for the exact steps); refused unless
    /// the three share one environment.
    static ExprResult<Expression> substitute(const Expression& e, const VarRef& target,
                                                               const Expression& replacement);

    // -- Visits (each ascending unless said otherwise) -------------------------
    // One call of f per item, through a reference to it (f must outlive the visit).

    /// f(VarId, coefficient) for every active slot.
    void for_each_linear(FunctionRef<void(VarId, double)> f) const;
    /// f(VarId, value) for every slot whose value is not zero, inactive ones
    /// included (negating or scaling gives them -0.0 or NaN).
    void for_each_linear_nonzero(FunctionRef<void(VarId, double)> f) const;
    /// f(VarId, value, active) for every slot of the dense array. O(size).
    void for_each_linear_slot(FunctionRef<void(VarId, double, bool)> f) const;
    /// f(start, end, value, active) over the slots of the dense array in
    /// stretches: each active slot alone, inactive slots by runs of one value.
    /// O(stored entries + runs of inactive values).
    void for_each_linear_stretch(FunctionRef<void(std::uint64_t, std::uint64_t, double, bool)> f) const;
    /// f(row, neighbour, coefficient) for every stored quadratic entry.
    void for_each_quadratic(FunctionRef<void(VarId, VarId, double)> f) const;
    /// f(row, std::span<const QuadEntry>) for every quadratic row that holds entries.
    void for_each_quadratic_row(FunctionRef<void(VarId, std::span<const QuadEntry>)> f) const;
    /// f(std::span<const VarId> sorted indices, coefficient) for every
    /// higher-order term, in insertion order.
    void for_each_higher_order(FunctionRef<void(std::span<const VarId>, double)> f) const;
    /// Number of higher-order terms (0 when absent).
    [[nodiscard]] std::size_t higher_order_count() const noexcept;

private:
    friend class ExpressionRestore;
    friend class ExpressionAssembly;

    explicit Expression(EnvHandle env) noexcept;

    // The parts, reached only by the expression code (expression_parts.hpp
    // defines these): the const forms read an absent block as empty parts,
    // the others create it.
    [[nodiscard]] const expression_detail::Parts& parts() const noexcept;
    [[nodiscard]] expression_detail::Parts& parts();
    [[nodiscard]] const expression_detail::LinearPart& lin() const noexcept;
    [[nodiscard]] expression_detail::LinearPart& lin();
    [[nodiscard]] const Boxed<expression_detail::QuadraticPart>& quad() const noexcept;
    [[nodiscard]] Boxed<expression_detail::QuadraticPart>& quad();
    [[nodiscard]] const Boxed<expression_detail::HigherOrderPart>& ho() const noexcept;
    [[nodiscard]] Boxed<expression_detail::HigherOrderPart>& ho();

    /// Reference to the pair's coefficient, inserted as 0.0; the row must be below the size.
    double& quadratic_entry(VarId i, VarId j);
    /// The insertion of add/sub/add_assign/sub_assign after the environment
    /// test; `types` (when given) replaces the environment for diagonal entries.
    /// Out of memory half way it leaves part of b added. `b_rows`: b's
    /// ascending_rows(), given when the walk of b must allocate nothing.
    void add_terms(const Expression& b, bool negate, const DiagonalTypes* types = nullptr,
                   std::span<const std::uint32_t> b_rows = {});
    /// add_terms(b, negate), all or nothing.
    void add_terms_in_place(const Expression& b, bool negate);
    /// add_small without the room made first: for values being built.
    void insert_small(const SmallTerms& t, bool negate);
    /// Makes room for add_terms(b, negate, nullptr, b_rows), so that it
    /// allocates nothing; false (nothing done) when that cannot be told in
    /// advance: b adds a -0.0 to a linear coefficient. No visible change.
    [[nodiscard]] bool make_room_for(const Expression& b, bool negate, std::span<const std::uint32_t> b_rows);
    /// The same for insert_small(t, negate).
    [[nodiscard]] bool make_room_for(const SmallTerms& t, bool negate);
    /// Makes room for scaling by x in place (a shared value copied first);
    /// false (nothing done) when the scaling or the pruning after it may
    /// allocate. No visible change. O(n).
    [[nodiscard]] bool make_room_for_scale(double x);
    /// `change(e)` on this value when `room()` made room for it, else on a
    /// copy that then replaces this value: all or nothing either way.
    template <class Room, class Change>
    void change_all_or_nothing(Room&& room, Change&& change);
    /// add_quadratic with the type of x_i known (it matters only when i == j);
    /// `active`: the caller knows x_i and x_j active already (activation would change nothing).
    void add_quadratic_typed(VarId i, VarId j, double c, Vtype type, bool active = false);
    /// Where a product notes the first variable slot its environment lacks
    /// (as the text of the fatal error that reading its type is), reading
    /// on as if that variable were real; the product then returns the text
    /// as an error value, so that it is raised after every lock is released.
    using MissingSlot = std::optional<std::string>;
    /// The type of x_i for a reduction: a slot the environment lacks is
    /// noted in `missing`, or without one a fatal error raised once the
    /// environment is unlocked. One environment lock.
    [[nodiscard]] Vtype reduction_type(VarId i, MissingSlot* missing) const;
    /// add_quadratic, noting a missing slot in `missing` (when given).
    void add_quadratic_noting(VarId i, VarId j, double c, MissingSlot* missing);
    /// add_quadratic of x_i and x_j, both active already.
    void add_quadratic_active(VarId i, VarId j, double c, MissingSlot* missing = nullptr);
    /// add_product_term, noting a missing slot in `missing` (when given).
    void add_product_term_noting(std::span<const VarId> indices, double c, MissingSlot* missing);
    /// mul_variable's result when `a` is one linear term c·x_i (and a
    /// constant) of size i + 1 and f is above i; nothing otherwise. O(1).
    static std::optional<Expression> mul_single_term_above(const Expression& a, VarId f);
    /// Writes the reduced factors of `indices` into `out` (ascending); a
    /// missing slot as reduction_type treats it.
    void reduce_into(std::span<const VarId> indices, std::vector<VarId>& out, MissingSlot* missing = nullptr) const;
    /// Shrinks to n slots (substitution's clearing of its target).
    void truncate(std::uint64_t n);
    /// add_dense_quadratic's work, into this expression whatever comes of it.
    ExprResult<void> add_dense_terms(const DenseMatrixView& m);
    /// equal_contents once the environments are known equal by content.
    [[nodiscard]] static ExprResult<bool> stored_parts_equal(const Expression& a, const Expression& b);
    /// add_dense_terms into an expression without quadratic entries or
    /// higher-order terms, for elements of type T.
    template <class T>
    ExprResult<void> append_dense_rows(const DenseMatrixView& m);

    EnvHandle env_;
    double offset_ = 0.0;
    /// Null while the expression holds no term; shared by copies until one changes it.
    CowBox<expression_detail::Parts> parts_;
};

/// True when the two handles' environment ids are equal (each read under its lock).
[[nodiscard]] bool same_environment(const EnvHandle& a, const EnvHandle& b);

}  // namespace orvane
