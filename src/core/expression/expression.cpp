// Construction, term insertion and pruning.
#include "core/expression/expression_parts.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/panic.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {

// Builds expressions and inserts terms, sending each product to the offset, the linear part, the
// quadratic part or the higher-order part once it is reduced by variable type. Pairs end in
// add_quadratic_typed; longer products pass through reduce_into first and are then placed by how
// many factors remain. Insertion activates the variables and creates the part before it stores a
// coefficient, because quadratic_entry requires both. The non-const lin(), quad() and ho() create
// or unshare the storage, so code that may have nothing to change looks through the const forms
// first. Dense matrices are added to a copy, either as whole rows or pair by pair, and the copy
// then replaces the value.
bool same_environment(const EnvHandle& a, const EnvHandle& b) { return env_id(a) == env_id(b); }

// ---------------------------------------------------------------------------
// Value semantics: a copy shares the parts until one of the two changes them.

Expression::Expression(const Expression& other) = default;
Expression::Expression(EnvHandle env) noexcept : env_(std::move(env)) {}
Expression::Expression(Expression&& other) noexcept = default;
// The copy is complete before the noexcept move puts it in place, so a throw while copying leaves
// this value unchanged.
Expression& Expression::operator=(const Expression& other) {
    if (this != &other) *this = Expression(other);
    return *this;
}
Expression& Expression::operator=(Expression&& other) noexcept = default;
Expression::~Expression() = default;

// ---------------------------------------------------------------------------
// Fields and visits

std::uint64_t Expression::size() const noexcept { return lin().size(); }
std::uint64_t Expression::num_variables() const noexcept { return lin().count(); }
bool Expression::has_quadratic() const noexcept { return quad().has_value(); }
bool Expression::has_higher_order() const noexcept { return ho().has_value(); }
// The offset plays no part in this. A part that is present but empty counts: adding a 0×0 matrix
// to an empty expression makes this false.
bool Expression::is_constant() const noexcept { return size() == 0 && !quad() && !ho(); }
bool Expression::is_active(VarId i) const { return lin().is_active(i); }
void Expression::add_linear(VarId i, double c) { lin().add(i, c); }
void Expression::reserve_linear(std::size_t n) { lin().reserve(n); }
std::size_t Expression::higher_order_count() const noexcept { return ho() ? ho()->size() : 0; }

void Expression::for_each_linear(FunctionRef<void(VarId, double)> f) const { lin().for_each_active(f); }

void Expression::for_each_linear_nonzero(FunctionRef<void(VarId, double)> f) const {
    lin().for_each_valued([&](VarId id, double v, bool) {
        // -0.0 compares equal to 0.0 and is skipped; NaN compares unequal to everything and is
        // passed on.
        if (v != 0.0) f(id, v);
    });
}

void Expression::for_each_linear_slot(FunctionRef<void(VarId, double, bool)> f) const { lin().for_each_slot(f); }

void Expression::for_each_linear_stretch(FunctionRef<void(std::uint64_t, std::uint64_t, double, bool)> f) const {
    lin().for_each_stretch(f);
}

void Expression::for_each_quadratic(FunctionRef<void(VarId, VarId, double)> f) const {
    if (quad()) quad()->for_each(f);
}

void Expression::for_each_quadratic_row(FunctionRef<void(VarId, std::span<const QuadEntry>)> f) const {
    if (quad()) quad()->for_each_row(f);
}

void Expression::for_each_higher_order(FunctionRef<void(std::span<const VarId>, double)> f) const {
    if (ho()) ho()->for_each(f);
}

// ---------------------------------------------------------------------------
// Construction

Expression Expression::empty(EnvHandle env) { return Expression(std::move(env)); }

Expression Expression::from_term(EnvHandle env, VarId i, double a) {
    Expression e(std::move(env));
    double* c = e.lin().activate(i).first;
    // Written, not added: 0.0 + -0.0 is 0.0, so an addition would lose the sign of a coefficient
    // of -0.0.
    e.lin().write(i, *c, a);
    return e;
}

Expression Expression::from_term_with_offset(EnvHandle env, VarId i, double a, double b) {
    Expression e = from_term(std::move(env), i, a);
    e.offset_ = b;
    return e;
}

Expression Expression::from_two_terms(EnvHandle env, VarId i, double a, VarId j, double b) {
    Expression e(std::move(env));
    // One growth step covers both indices whichever is larger: i = 5, j = 2 gives size 6. With i
    // == j both additions below land in the same slot.
    e.lin().grow(std::uint64_t{std::max(index_of(i), index_of(j))} + 1);
    e.lin().add(i, a);
    e.lin().add(j, b);
    return e;
}

Expression Expression::from_small(EnvHandle env, const SmallTerms& t) {
    Expression e(std::move(env));
    e.offset_ = t.offset;
    // A bare constant leaves here, before the non-const lin() would allocate the parts.
    if (t.size == 0 && t.linear_count == 0) return e;
    expression_detail::LinearPart& lin = e.lin();
    lin.grow(t.size);
    for (std::uint8_t k = 0; k < t.linear_count; ++k) {
        const SmallTerms::Linear& term = t.linear[k];
        lin.write(term.id, *lin.activate(term.id).first, term.coef);
    }
    // No type is read because the two indices of a pair differ. They are used in the order given,
    // so t.row has to be the smaller one to keep each pair in the row of its lower index.
    if (t.has_pair) e.quad().emplace().entry(t.row, t.col) = t.pair_coef;
    return e;
}

Expression Expression::clone_with_env(EnvHandle env) const {
    Expression e = *this;
    // Only the handle changes. The parts stay shared and their indices now refer to slots of the
    // new environment.
    e.env_ = std::move(env);
    return e;
}

ExpressionStorage Expression::storage() const {
    return ExpressionStorage{
        lin().count(),
        lin().run_count(),
        quad() ? quad()->row_count() : 0,
        quad() ? quad()->entry_count() : 0,
        ho() ? ho()->size() : 0,
        ho() ? ho()->index_count() : 0,
    };
}

// ---------------------------------------------------------------------------
// Insertion

VarId Expression::activate(VarId i) {
    lin().activate(i);
    return i;
}

void Expression::resize(std::uint64_t n) {
    if (n > std::uint64_t{UINT32_MAX}) [[unlikely]]
        panic("expression size " + std::to_string(n) + " does not fit 32 bits");
    lin().grow(n);
}

void Expression::add_linear_masked(std::span<const double> v, std::span<const std::uint8_t> m) {
    if (v.size() > size()) [[unlikely]] panic_index("add_linear_masked: coefficients", v.size(), size());
    if (m.size() < v.size()) [[unlikely]] panic_index("add_linear_masked: flags", v.size(), m.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const VarId id = varid_from_index(i);
        // A slot neither flagged nor active keeps its state and its v[i] is dropped. With v = {1,
        // 2, 3}, m = {1, 0, 0} and only slot 2 active, slot 0 gains 1, slot 2 gains 3 and slot 1
        // stays inactive.
        if (m[i] != 0 || lin().is_active(id)) lin().add(id, v[i]);
    }
}

// Puts the pair in order first, so (7, 3) and (3, 7) both reach neighbour 7 in row 3. Callers must
// have created the quadratic part and grown the size beyond the smaller index.
double& Expression::quadratic_entry(VarId i, VarId j) {
    const VarId r = std::min(i, j);
    if (!quad()) [[unlikely]] panic("quadratic is not initialized");
    if (index_of(r) >= size()) [[unlikely]] panic("neighborhood should exist for the given index");
    return quad()->entry(r, std::max(i, j));
}

double Expression::quadratic_coefficient(VarId i, VarId j) const {
    return quad() ? quad()->coefficient(i, j) : 0.0;
}

Vtype Expression::reduction_type(VarId i, MissingSlot* missing) const {
    if (missing == nullptr) return vtype_of(env_, index_of(i));
    auto type = checked_vtype_of(env_, index_of(i));
    if (type) return *type;
    if (!*missing) *missing = std::move(type.error());
    return Vtype::Real;
}

void Expression::add_quadratic(VarId i, VarId j, double c) { add_quadratic_noting(i, j, c, nullptr); }

void Expression::add_quadratic_noting(VarId i, VarId j, double c, MissingSlot* missing) {
    // The type matters only on the diagonal, so a pair of different variables takes no environment
    // lock.
    add_quadratic_typed(i, j, c, i == j ? reduction_type(i, missing) : Vtype::Real);
}

void Expression::add_quadratic_active(VarId i, VarId j, double c, MissingSlot* missing) {
    add_quadratic_typed(i, j, c, i == j ? reduction_type(i, missing) : Vtype::Real, true);
}

// Example with c = 3 and i = j = 2: a spin adds 3 to the offset, a binary adds 3 to the linear
// coefficient of slot 2, and other types add 3 to the entry (2, 2).
void Expression::add_quadratic_typed(VarId i, VarId j, double c, Vtype type, bool active) {
    if (!active) {
        lin().activate(i);
        lin().activate(j);
    }
    // Done before the reductions and the zero test return, so has_quadratic() becomes true even
    // when no entry is stored.
    if (!quad()) quad().emplace();
    if (i == j) {
        if (type == Vtype::Spin) {
            offset_ += c;
            return;
        }
        if (type == Vtype::Binary) {
            lin().add(i, c);
            return;
        }
    }
    if (c == 0.0) return;
    quadratic_entry(i, j) += c;
}

// Sorts the factors, then shortens each run of equal ids by its type. For {4, 2, 4, 4, 2}, sorted
// to {2, 2, 4, 4, 4}, all spin leaves {4}, all binary {2, 4}, and all real the five factors.
// `indices` must not view `out`, which is overwritten first.
void Expression::reduce_into(std::span<const VarId> indices, std::vector<VarId>& out, MissingSlot* missing) const {
    out.assign(indices.begin(), indices.end());
    std::sort(out.begin(), out.end());
    // A slot the environment lacks is dealt with after the lock is released.
    std::optional<std::string> lacking;
    env_.with_read([&](const Environment& env) {
        std::size_t w = 0;
        for (std::size_t k = 0; k < out.size();) {
            const VarId id = out[k];
            std::size_t run = 1;
            while (k + run < out.size() && out[k + run] == id) ++run;
            std::size_t emit = run;
            Vtype type = Vtype::Real;
            if (index_of(id) < env.slot_count()) [[likely]] {
                type = env.slot(index_of(id)).vtype;
            } else {
                if (!lacking) lacking = missing_slot_text(index_of(id), env.slot_count());
                // This leaves only the lambda, with `out` unfinished; the panic below follows once
                // the lock is released.
                if (missing == nullptr) return;
            }
            switch (type) {
                case Vtype::Binary: emit = 1; break;
                // Spin factors cancel in pairs, so only an odd run leaves one behind.
                case Vtype::Spin: emit = run % 2; break;
                default: break;
            }
            // Compaction in place works because emit never exceeds run: w stays at or below k, and
            // no unread id is overwritten.
            for (std::size_t n = 0; n < emit; ++n) out[w++] = id;
            k += run;
        }
        out.resize(w);
    });
    if (!lacking) return;
    if (missing == nullptr) panic(*lacking);
    if (!*missing) *missing = std::move(lacking);
}

void Expression::add_product_term(std::span<const VarId> indices, double c) {
    add_product_term_noting(indices, c, nullptr);
}

void Expression::add_product_term_noting(std::span<const VarId> indices, double c, MissingSlot* missing) {
    if (indices.empty()) [[unlikely]] panic("a product term needs at least one index");
    // The largest index goes first so that the size reaches its final length in one step.
    lin().activate(*std::max_element(indices.begin(), indices.end()));
    for (const VarId id : indices) lin().activate(id);
    if (!ho()) ho().emplace();
    // Kept between calls so that its capacity is reused. Nothing called while it is in use may
    // come back into this function on the same thread, or the factors would be replaced.
    thread_local std::vector<VarId> reduced;
    reduce_into(indices, reduced, missing);
    switch (reduced.size()) {
        case 0: offset_ += c; break;
        case 1: lin().add(reduced[0], c); break;
        // The two factors can still be equal for a type that keeps powers, so the pair goes
        // through the typed insertion and not straight to quadratic_entry.
        case 2: add_quadratic_noting(reduced[0], reduced[1], c, missing); break;
        default: ho()->entry(reduced) += c; break;
    }
}

double& Expression::higher_order_entry(std::span<const VarId> indices) {
    if (indices.empty()) [[unlikely]] panic("a higher-order term needs at least one index");
    if (!ho()) ho().emplace();
    // Sorted input is looked up without a copy. Otherwise a sorted key is built, so that {5, 1, 3}
    // and {1, 3, 5} name one term. Repeated indices stay in the key, as nothing is reduced here.
    if (std::is_sorted(indices.begin(), indices.end())) return ho()->entry(indices);
    std::vector<VarId> key(indices.begin(), indices.end());
    std::sort(key.begin(), key.end());
    return ho()->entry(key);
}

void Expression::prune_zeros() {
    // Looked at first without writing: a shared value is copied only when something goes.
    const expression_detail::Parts& seen = std::as_const(*this).parts();
    // An empty part counts as something to remove because its presence is visible. Both answers
    // are taken before the first non-const access, which may move this expression to a block of
    // its own and leave `seen` on the shared one.
    const bool quadratic_goes = seen.quadratic && (!seen.quadratic->has_entries() || seen.quadratic->has_zero());
    const bool higher_goes = seen.higher_order && (seen.higher_order->empty() || seen.higher_order->has_zero());
    if (!quadratic_goes && !higher_goes) return;
    if (quad()) {
        quad()->prune_zeros();
        if (!quad()->has_entries()) quad().reset();
    }
    if (ho()) {
        ho()->prune_zeros();
        if (ho()->empty()) ho().reset();
    }
}

void Expression::normalize() {
    const expression_detail::Parts& seen = std::as_const(*this).parts();
    // Storage already in order returns here, so a shared value is not copied for nothing. The
    // higher-order part is not consulted or sorted, since its insertion order is visible.
    if (seen.linear.normalized() && (!seen.quadratic || seen.quadratic->normalized())) return;
    lin().normalize();
    if (quad()) quad()->normalize();
}

void Expression::truncate(std::uint64_t n) {
    // Without parts there is nothing to cut, and lin() below would allocate them.
    if (!parts_) return;
    lin().truncate(n);
    if (quad()) quad()->drop_rows_from(n);
}

// ---------------------------------------------------------------------------
// Dense matrix input

void Expression::push_quadratic_sorted(VarId i, VarId j, double c) {
    lin().activate(i);
    lin().activate(j);
    if (!quad()) quad().emplace();
    const auto check = [](std::span<const QuadEntry> row, VarId bound) {
        if (!row.empty() && row.back().neighbour > bound) [[unlikely]]
            panic("VarIndex out of oder: last index <= " + std::to_string(index_of(row.back().neighbour)) +
                  " (is " + std::to_string(index_of(bound)) + ")");
    };
    // Both rows are tested, although only the row of the smaller index is appended to, and the
    // test comes before any reduction. If row 2 ends at neighbour 7, pushing (2, 5) is fatal while
    // (2, 9) passes.
    check(quad()->row(j), i);
    check(quad()->row(i), j);
    const Vtype t = vtype_of(env_, index_of(i));
    if (i == j) {
        if (t == Vtype::Binary) {
            lin().add(i, c);
            return;
        }
        if (t == Vtype::Spin) {
            offset_ += c;
            return;
        }
    }
    quad()->append(std::min(i, j), QuadEntry{std::max(i, j), c});
}

ExprResult<void> Expression::add_dense_quadratic(std::span<const double> matrix, std::uint32_t n) {
    return add_dense_quadratic(DenseMatrixView::row_major(matrix, n));
}

namespace {

/// The types of slots 0..n-1, read under one environment lock; a slot beyond
/// the environment is a fatal error.
std::vector<Vtype> slot_types(const EnvHandle& env, std::uint32_t n) {
    std::vector<Vtype> types(n);
    const auto e = env.read();
    for (std::uint32_t i = 0; i < n; ++i) types[i] = e->slot(i).vtype;
    return types;
}

}  // namespace

// Builds each row i from M[i][j] + M[j][i] and hands it over whole. The caller must have created
// the quadratic part and checked that it holds no entries.
template <class T>
ExprResult<void> Expression::append_dense_rows(const DenseMatrixView& m) {
    InterruptCheck check;
    const std::uint32_t n = m.n;
    // Copied out up front, so the environment lock is not held during the pass over the matrix.
    const std::vector<Vtype> types = slot_types(env_, n);
    lin().grow(n);
    for (std::uint32_t i = 0; i < n; ++i) lin().activate(VarId(i));
    // Rows are taken in blocks. The block's columns below the diagonal are
    // first copied into `lower` (lower[b][j] = M[j][i0 + b]) reading each row
    // j across the block, so that no row of the pass below walks down a
    // column of the matrix.
    constexpr std::uint32_t kBlock = 16;
    std::vector<double> lower(std::size_t{std::min(kBlock, n)} * n);
    std::vector<QuadEntry> row;
    row.reserve(n);
    // The step is capped at what is left, so i0 ends exactly at n and cannot wrap around. For n =
    // 20 the blocks start at 0 and 16, with widths 16 and 4.
    for (std::uint32_t i0 = 0; i0 < n; i0 += std::min(kBlock, n - i0)) {
        const std::uint32_t width = std::min(kBlock, n - i0);
        if (check.before(work::kEntry * width * (n - i0))) return std::unexpected(interrupted_error<ExprErrc>());
        for (std::uint32_t j = i0 + 1; j < n; ++j) {
            if (n - j > 8) __builtin_prefetch(&m.raw_address(j + 8, i0));
            // Counts the block's columns left of the diagonal in row j: with i0 = 16, row 18
            // copies columns 16 and 17. The other cells may hold values of the previous block, but
            // the row pass starts at j = i + 1 and does not read them.
            const std::uint32_t below = std::min(width, j - i0);
            for (std::uint32_t b = 0; b < below; ++b)
                lower[std::size_t{b} * n + j] = static_cast<double>(m.raw<T>(j, i0 + b));
        }
        for (std::uint32_t b = 0; b < width; ++b) {
            const std::uint32_t i = i0 + b;
            const double* const column = lower.data() + std::size_t{b} * n;
            row.clear();
            const double diagonal = static_cast<double>(m.raw<T>(i, i));
            switch (types[i]) {
                case Vtype::Binary: lin().add(VarId(i), diagonal); break;
                case Vtype::Spin: offset_ += diagonal; break;
                // The diagonal goes in before any j > i, which keeps the row ascending.
                default: row.push_back(QuadEntry{VarId(i), diagonal}); break;
            }
            for (std::uint32_t j = i + 1; j < n; ++j) {
                // Both elements are widened before the sum, so integer matrices cannot overflow
                // here. M[0][1] = 2 and M[1][0] = 3 give one entry of 5 in row 0.
                const double x = static_cast<double>(m.raw<T>(i, j)) + column[j];
                if (x != 0.0) row.push_back(QuadEntry{VarId(j), x});
            }
            if (!row.empty()) quad()->assign_row(VarId(i), row);
        }
    }
    return {};
}

ExprResult<void> Expression::add_dense_quadratic(const DenseMatrixView& m) {
    if (m.n == 0) {
        if (!quad()) quad().emplace();
        return {};
    }
    // The terms go into a copy, which shares the parts until its first
    // change and takes this expression's place once whole.
    Expression sum = *this;
    // On an interrupt the half-filled copy is dropped and this expression has not been touched.
    if (auto added = sum.add_dense_terms(m); !added) return added;
    *this = std::move(sum);
    return {};
}

ExprResult<void> Expression::add_dense_terms(const DenseMatrixView& m) {
    if (!quad()) quad().emplace();
    // Whole rows can be assigned only where no entry exists to add to. Linear terms and an empty
    // part do not prevent it.
    if (!quad()->has_entries() && (!ho() || ho()->empty())) {
        // The transpose gives the same terms (the diagonal stays, each pair is
        // a sum): read along whichever direction lies closer in memory.
        DenseMatrixView v = m;
        // Steps are compared by magnitude because they may be negative. Afterwards the inner loops
        // move along the shorter step.
        if (std::abs(v.col_step) > std::abs(v.row_step)) std::swap(v.row_step, v.col_step);
        if (v.element == DenseMatrixView::Element::f64) return append_dense_rows<double>(v);
        return append_dense_rows<std::int64_t>(v);
    }
    InterruptCheck check;
    for (std::uint32_t e = 0; e < m.n; ++e) {
        if (check.before(work::kTerm * (m.n - e))) return std::unexpected(interrupted_error<ExprErrc>());
        const VarId row = VarId(e);
        // Called for a zero diagonal too: it activates the variable, so all n become active even
        // if their other elements are zero.
        add_quadratic(row, row, m.at(e, e));
        for (std::uint32_t s = e + 1; s < m.n; ++s) {
            const double x = m.at(e, s) + m.at(s, e);
            if (x != 0.0) add_quadratic(row, VarId(s), x);
        }
    }
    return {};
}

}  // namespace orvane
