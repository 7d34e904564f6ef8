#include "core/environment/environment.hpp"

#include <array>
#include <atomic>

#include "core/util/sqids.hpp"

namespace orvane {
namespace {

std::atomic<std::uint64_t> environment_counter{0};

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

/// The bytes a variable name may hold after its first (a letter).
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const auto ch = static_cast<char>(c);
        t[static_cast<std::size_t>(c)] = is_ascii_letter(ch) || is_ascii_digit(ch) || ch == '_' || ch == ',';
    }
    return t;
}();

/// variable_name_violation(name) is nullopt; without building a message.
bool is_variable_name(std::string_view name) noexcept {
    if (name.empty() || !is_ascii_letter(name.front())) return false;
    bool ok = true;
    for (const char c : name) ok &= kNameBytes[static_cast<unsigned char>(c)];
    return ok;
}

std::expected<Bounds, EnvError> resolve_bounds(Vtype t, const std::optional<LazyBounds>& given) {
    auto refuse = [&] { return std::unexpected(env_error::bounds_not_allowed(t)); };
    switch (t) {
        case Vtype::Binary:
            if (given) return refuse();
            return Bounds{Bound::some(0.0), Bound::some(1.0)};
        case Vtype::Spin:
            if (given) return refuse();
            return Bounds{Bound::some(-1.0), Bound::some(1.0)};
        case Vtype::Integer:
        case Vtype::Real:
        case Vtype::Ghost: {
            Bounds b{t == Vtype::Ghost ? Bound::unbounded() : Bound::some(0.0), Bound::unbounded()};
            if (given && given->lower) b.lower = *given->lower;
            if (given && given->upper) b.upper = *given->upper;
            return b;
        }
    }
    panic("unknown variable type");
}

}  // namespace

std::optional<std::string> variable_name_violation(std::string_view name) {
    if (is_variable_name(name)) return std::nullopt;
    if (name.empty() || !is_ascii_letter(name.front()))
        return "Variable names must start with an alphabetic character.";
    for (char c : name)
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != ',')
            return "Variable names must only contain alphanumeric characters or '_' or ','.";
    return std::nullopt;
}

bool records_equal(const VariableRecord& a, const VariableRecord& b, bool with_env_id) {
    return a.name == b.name && a.vtype == b.vtype && a.bounds.lower.same_as(b.bounds.lower) &&
           a.bounds.upper.same_as(b.bounds.upper) && (!with_env_id || a.env_id == b.env_id);
}

std::uint64_t Environment::next_id() { return environment_counter.fetch_add(1, std::memory_order_relaxed); }

EnvHandle Environment::create() { return EnvHandle::make(next_id()); }

const VariableRecord& Environment::slot(std::size_t index) const {
    if (index >= slots_.size()) [[unlikely]] panic_index("variable slot", index, slots_.size());
    return slots_[index];
}

const VariableRecord* Environment::live_record(VarId id) const noexcept {
    const auto i = index_of(id);
    if (i >= slots_.size() || slots_[i].vtype == Vtype::Ghost) return nullptr;
    return &slots_[i];
}

std::optional<VarId> Environment::find(std::string_view name) const { return lookup_.find(name, slots_); }

namespace {

/// Names looked up this many ahead have their cells prefetched.
constexpr std::size_t kAhead = 8;

}  // namespace

std::vector<std::optional<VarId>> Environment::find_each(std::span<const std::string_view> names,
                                                         std::vector<std::uint64_t>* hashes_out) const {
    std::vector<std::uint64_t> own;
    std::vector<std::uint64_t>& hashes = hashes_out != nullptr ? *hashes_out : own;
    hashes.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) hashes[k] = NameLookup::hash_of(names[k]);
    std::vector<std::optional<VarId>> out(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k + kAhead < names.size()) __builtin_prefetch(lookup_.home_cell(hashes[k + kAhead]));
        out[k] = lookup_.find_hashed(names[k], hashes[k], slots_);
    }
    return out;
}

std::expected<VarId, EnvError> Environment::add(std::string_view name, std::optional<Vtype> vtype,
                                                           const std::optional<LazyBounds>& bounds) {
    return add_hashed(name, NameLookup::hash_of(name), vtype, bounds);
}

std::expected<VarId, EnvError> Environment::add_hashed(std::string_view name, std::uint64_t h,
                                                       std::optional<Vtype> vtype,
                                                       const std::optional<LazyBounds>& bounds) {
    if (lookup_.find_hashed(name, h, slots_)) return std::unexpected(env_error::variable_exists(std::string(name)));
    if (auto violation = variable_name_violation(name))
        return std::unexpected(env_error::invalid_variable_name(*violation));
    const Vtype t = vtype.value_or(Vtype::Binary);
    auto resolved = resolve_bounds(t, bounds);
    if (!resolved) return std::unexpected(std::move(resolved.error()));

    VariableRecord record{std::string(name), t, *resolved, id_};
    VarId id;
    if (!ghost_vars_.empty()) {
        const std::uint32_t index = ghost_vars_.back();
        if (index >= slots_.size()) [[unlikely]] panic_index("free variable slot", index, slots_.size());
        id = varid_from_index(index);
        ghost_vars_.pop_back();
        free_[index] = 0;
        slots_[index] = std::move(record);
    } else {
        id = varid_from_index(slots_.size());
        slots_.push_back(std::move(record));
        free_.push_back(0);
    }
    lookup_.insert_hashed(id, h, slots_);
    ++varcount_;
    return id;
}

void Environment::remove(VarId id) {
    const auto i = index_of(id);
    if (i >= slots_.size()) [[unlikely]] panic_index("variable slot", i, slots_.size());
    if (free_[i] != 0) return;  // removed already: nothing left to release
    remove_hashed(i, NameLookup::hash_of(slots_[i].name));
}

void Environment::remove_hashed(std::uint32_t index, std::uint64_t h) {
    lookup_.erase_hashed(slots_[index].name, h, varid_from_index(index), slots_);
    --varcount_;
    slots_[index] = VariableRecord::ghost();
    free_[index] = 1;
    ghost_vars_.push_back(index);
}

std::expected<std::vector<VarId>, EnvError> Environment::exchange(std::span<const VarId> old_ids,
                                                                  std::span<const std::string_view> new_names,
                                                                  Vtype vtype, std::span<const std::uint64_t> new_hashes) {
    if (old_ids.size() != new_names.size()) [[unlikely]]
        panic_index("variable exchange: new name", old_ids.size(), new_names.size());
    if (!new_hashes.empty() && new_hashes.size() != new_names.size()) [[unlikely]]
        panic_index("variable exchange: name hash", new_hashes.size(), new_names.size());
    // Distinct live old slots keep their names until their own removal, so
    // their hashes can be taken first; otherwise pair by pair.
    std::vector<std::uint8_t> seen(slots_.size(), 0);
    bool distinct_live = true;
    for (const VarId id : old_ids) {
        const auto i = index_of(id);
        if (i >= slots_.size()) [[unlikely]] panic_index("variable slot", i, slots_.size());
        distinct_live = distinct_live && free_[i] == 0 && seen[i] == 0;
        seen[i] = 1;
    }
    std::vector<VarId> added;
    added.reserve(new_names.size());
    if (!distinct_live) {
        for (std::size_t k = 0; k < new_names.size(); ++k) {
            auto id = add(new_names[k], vtype, std::nullopt);
            if (!id) return std::unexpected(std::move(id.error()));
            added.push_back(*id);
            remove(old_ids[k]);
        }
        return added;
    }
    return exchange_distinct(old_ids, new_names, vtype, new_hashes);
}

std::expected<std::vector<VarId>, EnvError> Environment::exchange_distinct(std::span<const VarId> old_ids,
                                                                           std::span<const std::string_view> new_names,
                                                                           Vtype vtype,
                                                                           std::span<const std::uint64_t> given_hashes) {
    // One by one, each addition pops the slot the removal before it pushed
    // on the free list: new k takes old k - 1's slot (new 0 the top free
    // slot, or a fresh one). So the old slot is refilled at once instead of
    // becoming a ghost first, and only the last old slot is left a ghost.
    // An old name is erased by its slot, without comparing names.
    std::vector<std::uint64_t> computed;
    if (given_hashes.empty()) {
        computed.resize(new_names.size());
        for (std::size_t k = 0; k < new_names.size(); ++k) computed[k] = NameLookup::hash_of(new_names[k]);
    }
    const std::span<const std::uint64_t> new_hashes = given_hashes.empty() ? computed : given_hashes;
    std::vector<std::uint64_t> old_hashes(old_ids.size());
    for (std::size_t k = 0; k < old_ids.size(); ++k) old_hashes[k] = NameLookup::hash_of(slots_[index_of(old_ids[k])].name);
    const Bounds bounds = *resolve_bounds(vtype, std::nullopt);  // no bounds given: never refused
    std::vector<VarId> added;
    added.reserve(new_names.size());
    std::optional<std::uint32_t> emptied;  // the previous old slot: removed, not yet a ghost
    const auto make_ghost = [&](std::uint32_t index) {
        slots_[index] = VariableRecord::ghost();
        free_[index] = 1;
        ghost_vars_.push_back(index);
    };
    if (ghost_vars_.empty()) {
        slots_.reserve(slots_.size() + 1);
        free_.reserve(free_.size() + 1);
    }
    for (std::size_t k = 0; k < new_names.size(); ++k) {
        if (k + kAhead < new_names.size()) {
            __builtin_prefetch(lookup_.home_cell(new_hashes[k + kAhead]));
            __builtin_prefetch(lookup_.home_cell(old_hashes[k + kAhead]));
        }
        const std::string_view name = new_names[k];
        std::uint32_t index = 0;
        if (emptied) {
            index = *emptied;
        } else if (!ghost_vars_.empty()) {
            index = ghost_vars_.back();
            if (index >= slots_.size()) [[unlikely]] panic_index("free variable slot", index, slots_.size());
        } else {
            index = static_cast<std::uint32_t>(index_of(varid_from_index(slots_.size())));
        }
        const bool valid = is_variable_name(name);
        if (!valid || !lookup_.insert_name_hashed(varid_from_index(index), name, new_hashes[k], slots_)) {
            // As one by one: the previous removal is complete, this addition changed nothing.
            if (emptied) make_ghost(*emptied);
            if (!valid && !lookup_.find_hashed(name, new_hashes[k], slots_))
                return std::unexpected(env_error::invalid_variable_name(*variable_name_violation(name)));
            return std::unexpected(env_error::variable_exists(std::string(name)));
        }
        if (index == slots_.size()) {
            slots_.push_back(VariableRecord{std::string(name), vtype, bounds, id_});
            free_.push_back(0);
        } else {
            VariableRecord& r = slots_[index];
            r.name.assign(name);
            r.vtype = vtype;
            r.bounds = bounds;
            r.env_id = id_;
            free_[index] = 0;
            if (!emptied) ghost_vars_.pop_back();
        }
        added.push_back(varid_from_index(index));
        const std::uint32_t old = index_of(old_ids[k]);
        lookup_.erase_id_hashed(old_ids[k], old_hashes[k]);
        emptied = old;
    }
    if (emptied) make_ghost(*emptied);
    return added;
}

bool Environment::restore(std::vector<VariableRecord> slots, std::vector<std::uint32_t> ghost_vars) {
    std::vector<std::uint8_t> free(slots.size(), 0);
    for (std::uint32_t g : ghost_vars) {
        if (g >= slots.size() || free[g] != 0) return false;
        free[g] = 1;
    }
    NameLookup lookup;
    lookup.reserve(slots.size(), slots);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (free[i] != 0) {
            slots[i] = VariableRecord::ghost();
            continue;
        }
        slots[i].env_id = id_;
        if (!lookup.insert(varid_from_index(i), slots)) return false;
    }
    slots_ = std::move(slots);
    free_ = std::move(free);
    lookup_ = std::move(lookup);
    ghost_vars_ = std::move(ghost_vars);
    varcount_ = static_cast<std::uint32_t>(slots_.size() - ghost_vars_.size());
    return true;
}

bool Environment::restore(std::vector<VariableRecord> slots, std::vector<std::uint32_t> ghost_vars,
                          NameLookup lookup) {
    std::vector<std::uint8_t> free(slots.size(), 0);
    for (std::uint32_t g : ghost_vars) {
        if (g >= slots.size() || free[g] != 0) return false;
        free[g] = 1;
    }
    if (lookup.size() != slots.size() - ghost_vars.size()) return false;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (free[i] != 0) slots[i] = VariableRecord::ghost();
        else if (slots[i].env_id != id_) slots[i].env_id = id_;  // records built for this environment stay clean
    }
    slots_ = std::move(slots);
    free_ = std::move(free);
    lookup_ = std::move(lookup);
    ghost_vars_ = std::move(ghost_vars);
    varcount_ = static_cast<std::uint32_t>(slots_.size() - ghost_vars_.size());
    return true;
}

Environment Environment::clone_with_new_id() const {
    Environment copy(next_id());
    // One pass over the records: each is stamped with the new id as it is copied.
    copy.slots_.reserve(slots_.size());
    for (const VariableRecord& record : slots_) copy.slots_.emplace_back(record).env_id = copy.id_;
    copy.free_ = free_;
    copy.lookup_ = lookup_;
    copy.varcount_ = varcount_;
    copy.ghost_vars_ = ghost_vars_;
    return copy;
}

bool Environment::fields_equal(const Environment& o) const {
    if (id_ != o.id_ || slots_.size() != o.slots_.size()) return false;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!records_equal(slots_[i], o.slots_[i], true)) return false;
    return NameLookup::equal(lookup_, slots_, o.lookup_, o.slots_) && varcount_ == o.varcount_ &&
           ghost_vars_ == o.ghost_vars_;
}

bool Environment::contents_equal(const Environment& o) const {
    if (varcount_ != o.varcount_) return false;
    std::size_t i = 0, j = 0;
    while (true) {
        while (i < slots_.size() && free_[i] != 0) ++i;
        while (j < o.slots_.size() && o.free_[j] != 0) ++j;
        if (i == slots_.size() || j == o.slots_.size()) break;
        if (!records_equal(slots_[i], o.slots_[j], false)) return false;
        ++i, ++j;
    }
    return NameLookup::equal(lookup_, slots_, o.lookup_, o.slots_);
}

std::string Environment::display() const {
    constexpr std::size_t kWidth = 80;
    constexpr std::size_t kIndent = 2;
    std::string out = "Environment " + std::to_string(id_);
    std::size_t column = out.size();
    auto newline = [&] {
        out += '\n';
        out.append(kIndent, ' ');
        column = kIndent;
    };
    newline();
    bool first = true;
    for_each_live([&](std::size_t, const VariableRecord& r) {
        if (!first) {
            if (column + 1 > kWidth) newline();
            out += ',';
            column += 1;
            if (column >= kWidth) {
                newline();
            } else {
                out += ' ';
                column += 1;
            }
        }
        if (column + r.name.size() > kWidth) newline();
        out += r.name;
        column += r.name.size();
        first = false;
    });
    return out;
}

// ---------------------------------------------------------------------------
// Handle operations

std::expected<VarRef, EnvError> add_variable(const EnvHandle& env, std::string_view name,
                                                        std::optional<Vtype> vtype,
                                                        const std::optional<LazyBounds>& bounds) {
    auto added = env.write()->add(name, vtype, bounds);
    if (!added) return std::unexpected(std::move(added.error()));
    return VarRef{env, *added};
}

std::expected<VarRef, EnvError> add_variable_with_fallback(const EnvHandle& env, std::string_view name,
                                                                      std::optional<Vtype> vtype,
                                                                      const std::optional<LazyBounds>& bounds) {
    auto first = add_variable(env, name, vtype, bounds);
    if (first || first.error().kind != EnvErrc::variable_exists) return first;
    const VarId holder = lookup_id(env, name);
    const std::uint64_t numbers[] = {index_of(holder)};
    auto suffix = sqids_encode(numbers);
    if (!suffix) panic(std::string("sqids encoding failed: ") + std::string(sqids_error_text(suffix.error())));
    std::string fallback(name);
    fallback += '_';
    fallback += *suffix;
    return add_variable(env, fallback, vtype, bounds);
}

std::optional<VarRef> get_variable(const EnvHandle& env, std::string_view name) {
    auto id = env.read()->find(name);
    if (!id) return std::nullopt;
    return VarRef{env, *id};
}

void remove_variable(const EnvHandle& env, VarId id) { env.write()->remove(id); }

EnvHandle deep_clone(const EnvHandle& env) { return EnvHandle::make(env.read()->clone_with_new_id()); }

std::vector<std::string> variable_names(const EnvHandle& env) {
    auto e = env.read();
    std::vector<std::string> names;
    names.reserve(e->varcount());
    e->for_each_live([&](std::size_t, const VariableRecord& r) { names.push_back(r.name); });
    return names;
}

std::vector<VarRef> variables(const EnvHandle& env) {
    auto e = env.read();
    std::vector<VarRef> refs;
    refs.reserve(e->varcount());
    e->for_each_live([&](std::size_t i, const VariableRecord&) { refs.push_back(VarRef{env, varid_from_index(i)}); });
    return refs;
}

bool contains_name(const EnvHandle& env, std::string_view name) { return env.read()->find(name).has_value(); }

bool holds_vtype(const EnvHandle& env, Vtype vtype) {
    bool found = false;
    env.read()->for_each_live([&](std::size_t, const VariableRecord& r) { found = found || r.vtype == vtype; });
    return found;
}

std::uint64_t env_id(const EnvHandle& env) {
    return env.with_read([](const Environment& e) { return e.id(); });
}

std::uint32_t varcount(const EnvHandle& env) { return env.read()->varcount(); }

VarId lookup_id(const EnvHandle& env, std::string_view name) {
    auto id = env.read()->find(name);
    if (!id) panic("no entry found for key");
    return *id;
}

std::string missing_slot_text(std::size_t index, std::size_t slots) {
    return "variable slot: " + index_out_of_bounds_text(slots, index);
}

std::expected<Vtype, std::string> checked_vtype_of(const EnvHandle& env, std::uint32_t index) {
    std::size_t slots = 0;
    const std::optional<Vtype> type = env.with_read([&](const Environment& e) -> std::optional<Vtype> {
        slots = e.slot_count();
        if (index >= slots) return std::nullopt;
        return e.slot(index).vtype;
    });
    if (!type) return std::unexpected(missing_slot_text(index, slots));
    return *type;
}

Vtype vtype_of(const EnvHandle& env, std::uint32_t index) {
    // A missing slot (an expression decoded into an environment that lacks
    // its variables) is raised after the lock is released: nothing is poisoned.
    auto type = checked_vtype_of(env, index);
    if (!type) panic(type.error());
    return *type;
}

bool equal_contents(const EnvHandle& a, const EnvHandle& b) {
    if (a.same(b)) return true;
    auto ga = a.read();
    auto gb = b.read();
    return ga->contents_equal(*gb);
}

bool environment_eq(const EnvHandle& a, const EnvHandle& b) {
    if (a.same(b)) return true;
    auto ga = a.read();
    auto gb = b.read();
    return ga->fields_equal(*gb);
}

}  // namespace orvane
