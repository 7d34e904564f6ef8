/*
 * Adds and removes whole columns of an existing record, keeping the column list and the name list
 * in step. A variable comes as a name or as a VarRef, which is resolved to its name under its
 * environment's lock. Adding builds a finished NewColumn, then reserves room, then appends, so a
 * bad input is found before the record is touched. Removing looks up the position of the name and
 * erases that index from both lists. The batch forms settle all their entries before they change
 * the record.
 */
#include "core/solution/solution_columns.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/panic.hpp"
#include "core/util/reserve_more.hpp"
#include "core/variable/vref.hpp"

namespace orvane {
namespace {

/// The name of a live variable, read under its environment's lock; nothing
/// for a removed one. A busy or poisoned environment: internal_panic.
std::expected<std::optional<std::string>, SolutionError> live_name(const VarRef& ref) {
    // Asked first because read() treats a busy or poisoned lock as fatal, while this path hands
    // the caller an error. The name is returned as a copy, since the lock is released on return.
    if (const char* failure = ref.env.lock_failure()) [[unlikely]]
        return std::unexpected(solution_error::internal_panic(failure));
    const auto env = ref.env.read();
    if (const VariableRecord* record = env->live_record(ref.id)) return record->name;
    return std::nullopt;
}

/// The name a variable removes by; nothing for a variable that is not live.
std::expected<std::optional<std::string>, SolutionError> removal_name(const ColumnVariable& var) {
    // A plain name is used as it stands, without asking an environment. Columns are matched by
    // name in both cases, not by the VarId of the reference.
    if (const auto* name = std::get_if<std::string>(&var)) return *name;
    return live_name(std::get<VarRef>(var));
}

struct NewColumn {
    SampleColumn column;
    std::string name;
};

/// The column of `var` and its name, as if `names_before` names stood before it.
std::expected<NewColumn, SolutionError> build_column(const Solution& s, std::size_t names_before,
                                                     const ColumnVariable& var, std::span<const double> values,
                                                     Vtype vtype) {
    VarId varid{};
    std::string name;
    if (const auto* ref = std::get_if<VarRef>(&var)) {
        auto live = live_name(*ref);
        if (!live) return std::unexpected(std::move(live.error()));
        if (!*live) return std::unexpected(solution_error::sample_column("variable does not exists in environment"));
        varid = ref->id;
        name = std::move(**live);
    } else {
        // A bare name has no slot, so its VarId is the position it will take in the name list:
        // with 4 names before it, it gets VarId 4.
        const auto id = Solution::position_id(names_before);
        if (!id) return std::unexpected(id.error());
        varid = *id;
        name = std::get<std::string>(var);
    }
    // A record without rows accepts only an empty `values`.
    if (values.size() != s.n_samples)
        return std::unexpected(solution_error::sample_column("expected " + std::to_string(s.n_samples) +
                                                             " values, got " + std::to_string(values.size())));
    auto column = SampleColumn::from_values(values, varid, vtype);
    if (!column) return std::unexpected(std::move(column.error()));
    return NewColumn{std::move(*column), std::move(name)};
}

/// Room for `n` more columns and names, made before any is appended.
void make_room(Solution& s, std::size_t n) {
    // Allocation happens here, while the record's contents are still unchanged, so that append()
    // needs none.
    reserve_more(s.samples, n);
    reserve_more(s.variable_names, n);
}

/// Appends a column and its name; make_room() made room for them.
void append(Solution& s, NewColumn&& c) noexcept {
    // A throw between the two push_backs would leave a column without its name. With room reserved
    // and moves that cannot throw, neither step fails; without make_room() a failed allocation
    // here would end the process through noexcept.
    static_assert(std::is_nothrow_move_constructible_v<SampleColumn>);
    s.samples.push_back(std::move(c.column));
    s.variable_names.push_back(std::move(c.name));
}

/// The position that removing `name` takes out of `names` (standing beside
/// `columns` columns): nothing for an unknown name, removal_index when no
/// column stands there.
std::expected<std::optional<std::size_t>, SolutionError> removal_position(const std::vector<std::string>& names,
                                                                         std::size_t columns,
                                                                         std::string_view name) {
    // Among repeated names the first match is taken, so one call removes one of them.
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - names.begin());
    // A record may hold more names than columns, and erasing at such a position would run past the
    // end of the column list.
    if (i >= columns) [[unlikely]]
        return std::unexpected(solution_error::removal_index(i, columns));
    return i;
}

}  // namespace

std::vector<Vtype> vtypes_of_given_variables(std::span<const ColumnVariable> variables,
                                             const std::optional<std::vector<std::optional<Vtype>>>& types) {
    // The result can be shorter than `variables`: 3 variables with 2 types give 2 entries, for
    // which check_add_vars_rows allows at most 2 rows.
    const std::size_t n = types ? std::min(variables.size(), types->size()) : variables.size();
    std::vector<Vtype> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A VarRef takes its type from the variable and ignores the given entry at i; Binary fills
        // in when the source used has no type.
        if (const auto* ref = std::get_if<VarRef>(&variables[i]))
            out.push_back(ref_vtype(*ref).value_or(Vtype::Binary));
        else
            out.push_back(types ? (*types)[i].value_or(Vtype::Binary) : Vtype::Binary);
    }
    return out;
}

std::expected<void, SolutionError> add_var(Solution& s, const ColumnVariable& var, std::span<const double> values,
                                           Vtype vtype) {
    auto column = build_column(s, s.variable_names.size(), var, values, vtype);
    if (!column) return std::unexpected(std::move(column.error()));
    make_room(s, 1);
    append(s, std::move(*column));
    return {};
}

std::expected<void, SolutionError> check_add_vars_rows(std::size_t variables, std::size_t rows, std::size_t types) {
    if (rows <= std::min(variables, types)) return {};
    // The shorter list decides which index is reported: 3 rows with 3 variables and 2 types give
    // index 2 of length 2. Fewer rows than variables pass, and add_vars then leaves the extra
    // variables unused.
    if (types < variables) return std::unexpected(solution_error::index_out_of_bounds(types, types));
    return std::unexpected(solution_error::index_out_of_bounds(variables, variables));
}

std::expected<void, SolutionError> add_vars(Solution& s, std::span<const ColumnVariable> variables,
                                            std::span<const UninitVector<double>> data, std::span<const Vtype> types) {
    if (auto ok = check_add_vars_rows(variables.size(), data.size(), types.size()); !ok) return ok;
    std::vector<NewColumn> columns;
    columns.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // i stands for the columns of this call that are not yet appended: with 4 names present,
        // two new names get VarIds 4 and 5, as two add_var calls would give.
        auto column = build_column(s, s.variable_names.size() + i, variables[i], data[i], types[i]);
        if (!column) return std::unexpected(std::move(column.error()));
        columns.push_back(std::move(*column));
    }
    make_room(s, columns.size());
    for (NewColumn& c : columns) append(s, std::move(c));
    return {};
}

std::expected<void, SolutionError> remove_var_by_name(Solution& s, std::string_view name) {
    const auto position = removal_position(s.variable_names, s.samples.size(), name);
    if (!position) return std::unexpected(position.error());
    if (!*position) return {};
    // The position was checked against both lists. The remaining columns keep their VarIds, so
    // afterwards a VarId may differ from its column's position.
    s.variable_names.erase(s.variable_names.begin() + static_cast<std::ptrdiff_t>(**position));
    s.samples.erase(s.samples.begin() + static_cast<std::ptrdiff_t>(**position));
    return {};
}

std::expected<void, SolutionError> remove_var(Solution& s, const ColumnVariable& var) {
    const auto name = removal_name(var);
    if (!name) return std::unexpected(name.error());
    // A variable that is no longer live is skipped, and the call succeeds without a change.
    if (!*name) return {};
    return remove_var_by_name(s, **name);
}

std::expected<void, SolutionError> remove_vars(Solution& s, std::span<const ColumnVariable> variables) {
    // Every removal is found on copies first, so a failing entry changes nothing.
    std::vector<std::string> names = s.variable_names;
    std::size_t columns = s.samples.size();
    std::vector<std::size_t> positions;
    for (const ColumnVariable& var : variables) {
        const auto name = removal_name(var);
        if (!name) return std::unexpected(name.error());
        if (!*name) continue;
        // The position counts in the already shortened list: removing a and c from a, b, c finds 0
        // and then 1.
        const auto position = removal_position(names, columns, **name);
        if (!position) return std::unexpected(position.error());
        if (!*position) continue;
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(**position));
        --columns;
        positions.push_back(**position);
    }
    // Replayed in the order found, because each position assumes the erasures before it; another
    // order could take out the wrong columns.
    for (const std::size_t p : positions) s.samples.erase(s.samples.begin() + static_cast<std::ptrdiff_t>(p));
    s.variable_names = std::move(names);
    return {};
}

}  // namespace orvane
