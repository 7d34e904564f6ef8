/*
 * Keeps named variables in numbered slots, finds them by name, and offers the same work through
 * shared handles. A `Store` holds the slots with parallel types and free flags, a name lookup and
 * a stack of freed slots; clones share it until `own` copies it for a writer. Additions take the
 * last freed slot before growing, and `exchange` does a run of add-then-remove pairs by one of
 * three routes. `stamped_ghosts_` lies outside the store and counts the leading freed slots that
 * carry this environment's id. The free functions at the end reach all this through a handle's
 * read or write access.
 */
#include "core/environment/environment.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "core/util/interrupt.hpp"
#include "core/util/large_buffer.hpp"
#include "core/util/reserve_more.hpp"
#include "core/util/sqids.hpp"

namespace orvane {
namespace {

// Shared by all threads. Relaxed order is enough because only the atomic increment matters: it
// gives each caller a different number, and no other data is published through it.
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
    // The empty test must come first, since `front()` on an empty view is undefined.
    if (name.empty() || !is_ascii_letter(name.front())) return false;
    bool ok = true;
    // The cast to unsigned char keeps bytes above 127 from becoming negative indexes where char is
    // signed. The loop has no early exit, it just gathers the answer in `ok`.
    for (const char c : name) ok &= kNameBytes[static_cast<unsigned char>(c)];
    return ok;
}

// Turns optional bounds into a full pair. Binary and spin have fixed ranges and refuse a given
// value even if both its sides are empty, because only its presence is tested. For the other types
// each missing side falls back to its default: an Integer given only an upper bound of 5 gets 0 to
// 5, and a Ghost given the same is unbounded below and at most 5.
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
    // Reached only by a value outside the enumerators, since each case above returns.
    panic("unknown variable type");
}

}  // namespace

// Valid names leave at the first test, so the slower tests run only to choose the message. A name
// such as `1x` fails on its first character, while `x-1` passes that and fails on the hyphen.
std::optional<std::string> variable_name_violation(std::string_view name) {
    if (is_variable_name(name)) return std::nullopt;
    if (name.empty() || !is_ascii_letter(name.front()))
        return "Variable names must start with an alphabetic character.";
    for (char c : name)
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != ',')
            return "Variable names must only contain alphanumeric characters or '_' or ','.";
    return std::nullopt;
}

bool records_equal(const VariableRecord& a, const VariableRecord& b) {
    return a.name == b.name && a.vtype == b.vtype && a.bounds.lower.same_as(b.bounds.lower) &&
           a.bounds.upper.same_as(b.bounds.upper);
}

std::uint64_t Environment::next_id() { return environment_counter.fetch_add(1, std::memory_order_relaxed); }

EnvHandle Environment::create() { return EnvHandle::make(next_id()); }

Environment::Environment(std::uint64_t id) : id_(id), store_(std::make_shared<Store>()) {}

// Gives a store that no other environment shares, copying it first when it is shared. Each writer
// must call this before changing anything, or the change would show up in clones. The copy
// replaces `store_`, so references taken from the earlier store do not see later writes.
Environment::Store& Environment::own() {
    if (store_.use_count() != 1) store_ = std::make_shared<Store>(*store_);
    return *store_;
}

// Keeps the stamped count within the free list as it shrinks. With three ghosts, all stamped, a
// pop leaves two and a count of 2; a ghost pushed afterwards is the third entry and so is not
// stamped.
void Environment::pop_ghost(Store& s) {
    s.ghost_vars.pop_back();
    stamped_ghosts_ = std::min(stamped_ghosts_, s.ghost_vars.size());
}

const VariableRecord& Environment::slot(std::size_t index) const {
    const std::vector<VariableRecord>& slots = store_->slots;
    if (index >= slots.size()) [[unlikely]] panic_index("variable slot", index, slots.size());
    return slots[index];
}

// Live slots report this environment's id. A freed slot reports it only if it lies in the stamped
// prefix of the free list, and 0 otherwise.
std::uint64_t Environment::record_env_id(std::size_t index) const {
    // Called only for its range check, which has to come before `is_free` reads the flag.
    static_cast<void>(slot(index));
    if (!is_free(index)) return id_;
    const std::vector<std::uint32_t>& ghosts = store_->ghost_vars;
    const auto stamped = ghosts.begin() + static_cast<std::ptrdiff_t>(stamped_ghosts_);
    return std::find(ghosts.begin(), stamped, index) != stamped ? id_ : 0;
}

// Spreads the stamped prefix into one flag per slot, so that `fields_equal` can test every slot
// without searching the free list each time.
std::vector<std::uint8_t> Environment::stamped_slots() const {
    std::vector<std::uint8_t> stamped(store_->slots.size(), 0);
    for (std::size_t p = 0; p < stamped_ghosts_; ++p) stamped[store_->ghost_vars[p]] = 1;
    return stamped;
}

std::optional<VarId> Environment::find(std::string_view name) const {
    return store_->lookup.find(name, store_->slots);
}

namespace {

/// Names looked up this many ahead have their cells prefetched.
constexpr std::size_t kAhead = 8;
/// A slot that is not the old slot of any pair of an exchange.
constexpr std::uint32_t kNoPair = UINT32_MAX;

}  // namespace

// Looks up many names, giving results in the order of the names with nullopt for those not held.
// If `hashes_out` is given, its contents are replaced by the hashes, one per name, in the form
// that `exchange` accepts as `new_hashes`.
std::vector<std::optional<VarId>> Environment::find_each(std::span<const std::string_view> names,
                                                         std::vector<std::uint64_t>* hashes_out) const {
    std::vector<std::uint64_t> own;
    std::vector<std::uint64_t>& hashes = hashes_out != nullptr ? *hashes_out : own;
    hashes.resize(names.size());
    // All hashes are taken before the first lookup, because the loop below needs the hash of a
    // name eight places ahead to prefetch its cell.
    for (std::size_t k = 0; k < names.size(); ++k) hashes[k] = NameLookup::hash_of(names[k]);
    std::vector<std::optional<VarId>> out(names.size());
    const Store& s = *store_;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k + kAhead < names.size()) __builtin_prefetch(s.lookup.home_cell(hashes[k + kAhead]));
        out[k] = s.lookup.find_hashed(names[k], hashes[k], s.slots);
    }
    return out;
}

std::expected<VarId, EnvError> Environment::add(std::string_view name, std::optional<Vtype> vtype,
                                                           const std::optional<LazyBounds>& bounds) {
    return add_hashed(name, NameLookup::hash_of(name), vtype, bounds);
}

// `h` must be `NameLookup::hash_of(name)`. The three refusals are decided before `own` is called,
// so a refused addition changes nothing and does not make a shared store be copied.
std::expected<VarId, EnvError> Environment::add_hashed(std::string_view name, std::uint64_t h,
                                                       std::optional<Vtype> vtype,
                                                       const std::optional<LazyBounds>& bounds) {
    // Tested before the name rule, so a name already held is reported as existing whatever its
    // characters. `exchange_distinct` keeps the same precedence.
    if (store_->lookup.find_hashed(name, h, store_->slots))
        return std::unexpected(env_error::variable_exists(std::string(name)));
    if (auto violation = variable_name_violation(name))
        return std::unexpected(env_error::invalid_variable_name(*violation));
    const Vtype t = vtype.value_or(Vtype::Binary);
    auto resolved = resolve_bounds(t, bounds);
    if (!resolved) return std::unexpected(std::move(resolved.error()));

    Store& s = own();
    // Built before the room is made, because copying the name can itself run out of memory.
    VariableRecord record{std::string(name), t, *resolved};
    // Room is made before anything changes, the lookup's last (a larger
    // table lists the names in another order): running out of memory leaves
    // the environment as it was.
    if (s.ghost_vars.empty()) {
        reserve_more(s.slots, 1);
        reserve_more(s.types, 1);
        reserve_more(s.free, 1);
    }
    s.lookup.reserve(s.lookup.size() + 1, s.slots);
    VarId id;
    if (!s.ghost_vars.empty()) {
        // The free list is a stack: after slots 2 and 5 are removed in that order, the next
        // addition gets 5 and the one after it 2. The exchange routes rely on this order.
        const std::uint32_t index = s.ghost_vars.back();
        if (index >= s.slots.size()) [[unlikely]] panic_index("free variable slot", index, s.slots.size());
        id = varid_from_index(index);
        pop_ghost(s);
        s.free[index] = 0;
        s.slots[index] = std::move(record);
        s.types[index] = t;
    } else {
        id = varid_from_index(s.slots.size());
        s.slots.push_back(std::move(record));
        s.types.push_back(t);
        s.free.push_back(0);
    }
    // Comes after the slot is filled, since the lookup stores ids and is handed the slots to read
    // names from.
    s.lookup.insert_hashed(id, h, s.slots);
    ++s.varcount;
    return id;
}

// An id outside the slots panics, while a repeated removal does nothing. Without that test the
// slot would enter the free list twice and later be given to two variables, and `varcount` would
// drop twice.
void Environment::remove(VarId id) {
    const auto i = index_of(id);
    if (i >= slot_count()) [[unlikely]] panic_index("variable slot", i, slot_count());
    if (is_free(i)) return;  // removed already: nothing left to release
    remove_hashed(i, NameLookup::hash_of(store_->slots[i].name));
}

// The slot must be in range and live, and `h` must be the hash of its name; `remove` makes sure of
// both.
void Environment::remove_hashed(std::uint32_t index, std::uint64_t h) {
    Store& s = own();
    reserve_more(s.ghost_vars, 1);  // before anything changes
    // Must run while the slot still holds its name, which the ghost record overwrites below.
    s.lookup.erase_hashed(s.slots[index].name, h, varid_from_index(index), s.slots);
    --s.varcount;
    s.slots[index] = VariableRecord::ghost();
    s.types[index] = Vtype::Ghost;
    s.free[index] = 1;
    s.ghost_vars.push_back(index);
}

// For each pair, adds the new name with the default bounds of `vtype` and then removes the old
// variable. A refusal at pair k is returned as an error, but the pairs before k stay done.
// `new_hashes` may be empty; otherwise it needs one hash per new name. `none_live` is the caller's
// word that no live variable holds a new name.
std::expected<std::vector<VarId>, EnvError> Environment::exchange(std::span<const VarId> old_ids,
                                                                  std::span<const std::string_view> new_names,
                                                                  Vtype vtype, std::span<const std::uint64_t> new_hashes,
                                                                  bool none_live) {
    if (old_ids.size() != new_names.size()) [[unlikely]]
        panic_index("variable exchange: new name", old_ids.size(), new_names.size());
    if (!new_hashes.empty() && new_hashes.size() != new_names.size()) [[unlikely]]
        panic_index("variable exchange: name hash", new_hashes.size(), new_names.size());
    // Distinct live old slots keep their names until their own removal, so
    // their hashes can be taken first; otherwise pair by pair.
    const Store& s = *store_;
    std::vector<std::uint32_t> pair_of(s.slots.size(), kNoPair);  // by slot: the pair whose old slot it is
    bool distinct_live = true;
    for (std::size_t k = 0; k < old_ids.size(); ++k) {
        const auto i = index_of(old_ids[k]);
        if (i >= s.slots.size()) [[unlikely]] panic_index("variable slot", i, s.slots.size());
        // Reads `pair_of[i]` before the next line writes it, so a second mention of the same slot
        // is noticed.
        distinct_live = distinct_live && s.free[i] == 0 && pair_of[i] == kNoPair;
        pair_of[i] = static_cast<std::uint32_t>(k);
    }
    // Repeated or freed old slots need the literal sequence. With old ids 3 and 3, the second
    // addition takes slot 3, just freed, and the second removal empties it again, an outcome the
    // shortcuts below do not reproduce.
    if (!distinct_live) {
        std::vector<VarId> added;
        added.reserve(new_names.size());
        for (std::size_t k = 0; k < new_names.size(); ++k) {
            auto id = add(new_names[k], vtype, std::nullopt);
            if (!id) return std::unexpected(std::move(id.error()));
            added.push_back(*id);
            remove(old_ids[k]);
        }
        return added;
    }
    // Rebuilding is tried when at least half of the live variables go: with 10 live, 5 pairs
    // qualify and 4 do not. The empty test is needed because `exchange_rebuilt` reads the last old
    // id, and 0 pairs in an empty environment would pass the second test.
    if (!old_ids.empty() && 2 * old_ids.size() >= s.varcount)
        if (auto added = exchange_rebuilt(old_ids, new_names, vtype, new_hashes, none_live, pair_of))
            return std::move(*added);
    return exchange_distinct(old_ids, new_names, vtype, new_hashes);
}

// Builds the final store aside and swaps it in at the end. It needs at least one pair, distinct
// live old ids and the matching `pair_of`. A nullopt means the current store is unchanged, so the
// caller can run the in-place route, which finds the failing pair and makes the error.
std::optional<std::vector<VarId>> Environment::exchange_rebuilt(std::span<const VarId> old_ids,
                                                                std::span<const std::string_view> new_names,
                                                                Vtype vtype,
                                                                std::span<const std::uint64_t> given_hashes,
                                                                bool none_live,
                                                                std::span<const std::uint32_t> pair_of) {
    // What one by one leaves (see exchange_distinct): new k in old k - 1's
    // slot, new 0 in the top free slot or a fresh one, the last old slot a
    // ghost on top of the free list; a new name is refused when a live
    // variable holds it by its turn: one outside the exchange, old j >= k or
    // new j < k. Any refusal leaves everything to the pair by pair exchange.
    const Store& from = *store_;
    const std::size_t n = old_ids.size();
    // Each name is read once: checked against the rule and hashed.
    std::vector<std::uint64_t> computed;
    if (given_hashes.empty()) computed.resize(n);
    bool valid = true;
    for (std::size_t k = 0; k < n; ++k) {
        valid &= is_variable_name(new_names[k]);
        if (given_hashes.empty()) computed[k] = NameLookup::hash_of(new_names[k]);
    }
    if (!valid) return std::nullopt;
    const std::span<const std::uint64_t> hashes = given_hashes.empty() ? computed : given_hashes;
    // Pair k may take the name of old j only if j < k, as that variable is gone by then. Swapping
    // the names a and b is refused at pair 0, since b is still held by pair 1; renaming a to x and
    // b to a passes, since a has left by pair 1.
    if (!none_live) {
        for (std::size_t k = 0; k < n; ++k) {
            if (k + kAhead < n) __builtin_prefetch(from.lookup.home_cell(hashes[k + kAhead]));
            const auto holder = from.lookup.find_hashed(new_names[k], hashes[k], from.slots);
            if (holder && (pair_of[index_of(*holder)] == kNoPair || pair_of[index_of(*holder)] >= k))
                return std::nullopt;
        }
    }

    const bool reuse = !from.ghost_vars.empty();
    const std::size_t first = reuse ? from.ghost_vars.back() : from.slots.size();
    // A reused slot must lie inside the slots, while a fresh one is equal to their count, which
    // explains the extra 1.
    if (first >= from.slots.size() + (reuse ? 0 : 1)) [[unlikely]]
        panic_index("free variable slot", first, from.slots.size());
    const std::uint32_t last_old = index_of(old_ids[n - 1]);
    const Bounds bounds = *resolve_bounds(vtype, std::nullopt);  // no bounds given: never refused

    Store to;
    // An exchange grows the slots by one at most. With slots A, B, C, no free slot, and slots 0
    // and 2 exchanged for X and Y, the result is Y, B, ghost, X: X takes fresh slot 3, Y takes
    // slot 0, slot 2 is freed, and the ids returned are 3 and 0.
    const std::size_t slot_count = from.slots.size() + (reuse ? 0 : 1);
    to.slots.reserve(slot_count);
    // Follows the reserve because it needs the block's address, and precedes the filling. The
    // reserved size is exactly what is needed, so the block does not move later.
    advise_huge_pages(to.slots.data(), slot_count * sizeof(VariableRecord));
    const auto new_record = [&](std::size_t k) { return VariableRecord{std::string(new_names[k]), vtype, bounds}; };
    for (std::size_t i = 0; i < from.slots.size(); ++i) {
        const std::uint32_t k = pair_of[i];
        if (k == kNoPair)
            to.slots.push_back(i == first ? new_record(0) : from.slots[i]);
        else
            to.slots.push_back(k + 1 < n ? new_record(k + 1) : VariableRecord::ghost());
    }
    // Without a free slot `first` equals the old slot count, which the loop never reaches, so new
    // 0 is appended here.
    if (!reuse) to.slots.push_back(new_record(0));
    to.types.reserve(slot_count);
    for (const VariableRecord& r : to.slots) to.types.push_back(r.vtype);
    to.free = from.free;
    // Only two flags differ from the old ones. The other old slots are refilled at once and stay
    // live, and `first` cannot be `last_old`, because one was free or fresh and the other live.
    to.free.resize(slot_count, 0);
    to.free[first] = 0;
    to.free[last_old] = 1;
    to.ghost_vars = from.ghost_vars;
    if (reuse) to.ghost_vars.pop_back();
    to.ghost_vars.push_back(last_old);
    // Unchanged, since as many variables are added as removed.
    to.varcount = from.varcount;

    // The names outside the exchange keep their cells; the new ones are
    // added, a name given twice refused.
    to.lookup = NameLookup::keeping(from.lookup, to.varcount, from.varcount - n,
                                    [&](VarId id) { return pair_of[index_of(id)] == kNoPair; });
    std::vector<VarId> added(n);
    // The first new variable gets the free or fresh slot, each later one the slot of the old
    // variable before it.
    for (std::size_t k = 0; k < n; ++k) added[k] = k == 0 ? varid_from_index(first) : old_ids[k - 1];
    for (std::size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) __builtin_prefetch(to.lookup.home_cell(hashes[k + kAhead]));
        if (!to.lookup.insert_name_hashed(added[k], new_names[k], hashes[k], to.slots)) return std::nullopt;
    }

    // The only change to the environment's store. Clones that share the old one keep it, so this
    // route does not need `own`.
    store_ = std::make_shared<Store>(std::move(to));
    // The top ghost was popped and `last_old` pushed, so the list is as long as before, but its
    // last entry is new and must not count as stamped: with three stamped ghosts the count becomes
    // 2. Without reuse the list was empty and the count is already 0.
    if (reuse) stamped_ghosts_ = std::min(stamped_ghosts_, store_->ghost_vars.size() - 1);
    return added;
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
    Store& s = own();
    std::vector<std::uint64_t> computed;
    if (given_hashes.empty()) {
        computed.resize(new_names.size());
        for (std::size_t k = 0; k < new_names.size(); ++k) computed[k] = NameLookup::hash_of(new_names[k]);
    }
    const std::span<const std::uint64_t> new_hashes = given_hashes.empty() ? computed : given_hashes;
    // Taken up front so that the loop can prefetch the cells of old names eight pairs ahead.
    std::vector<std::uint64_t> old_hashes(old_ids.size());
    for (std::size_t k = 0; k < old_ids.size(); ++k)
        old_hashes[k] = NameLookup::hash_of(s.slots[index_of(old_ids[k])].name);
    const Bounds bounds = *resolve_bounds(vtype, std::nullopt);  // no bounds given: never refused
    std::vector<VarId> added;
    added.reserve(new_names.size());
    // While set, the slot's name is out of the lookup, but its record and flags still look live.
    // Each way out of the loop must therefore pass it to `make_ghost`.
    std::optional<std::uint32_t> emptied;  // the previous old slot: removed, not yet a ghost
    const auto make_ghost = [&](std::uint32_t index) {
        s.slots[index] = VariableRecord::ghost();
        s.types[index] = Vtype::Ghost;
        s.free[index] = 1;
        s.ghost_vars.push_back(index);
    };
    // Room for one slot is enough: only pair 0 can need a fresh one, as each later pair refills
    // `emptied`.
    if (s.ghost_vars.empty()) {
        s.slots.reserve(s.slots.size() + 1);
        s.types.reserve(s.types.size() + 1);
        s.free.reserve(s.free.size() + 1);
    }
    for (std::size_t k = 0; k < new_names.size(); ++k) {
        if (k + kAhead < new_names.size()) {
            __builtin_prefetch(s.lookup.home_cell(new_hashes[k + kAhead]));
            __builtin_prefetch(s.lookup.home_cell(old_hashes[k + kAhead]));
        }
        const std::string_view name = new_names[k];
        std::uint32_t index = 0;
        if (emptied) {
            index = *emptied;
        } else if (!s.ghost_vars.empty()) {
            // Only read here. The pop waits until the name has been accepted, so a refused first
            // pair leaves the free list as it was.
            index = s.ghost_vars.back();
            if (index >= s.slots.size()) [[unlikely]] panic_index("free variable slot", index, s.slots.size());
        } else {
            index = static_cast<std::uint32_t>(index_of(varid_from_index(s.slots.size())));
        }
        const bool valid = is_variable_name(name);
        // The name is passed separately because the slot still holds its earlier record. It is
        // entered before the old name is erased below, so a new name equal to its own pair's old
        // name is refused, as when adding first and removing after.
        if (!valid || !s.lookup.insert_name_hashed(varid_from_index(index), name, new_hashes[k], s.slots)) {
            // As one by one: the previous removal is complete, this addition changed nothing.
            if (emptied) make_ghost(*emptied);
            if (!valid && !s.lookup.find_hashed(name, new_hashes[k], s.slots))
                return std::unexpected(env_error::invalid_variable_name(*variable_name_violation(name)));
            // Also reached by a name that breaks the rule but is held, matching the precedence in
            // `add_hashed`.
            return std::unexpected(env_error::variable_exists(std::string(name)));
        }
        if (index == s.slots.size()) {
            s.slots.push_back(VariableRecord{std::string(name), vtype, bounds});
            s.types.push_back(vtype);
            s.free.push_back(0);
        } else {
            VariableRecord& r = s.slots[index];
            r.name.assign(name);
            r.vtype = vtype;
            r.bounds = bounds;
            s.types[index] = vtype;
            s.free[index] = 0;
            // A slot taken from `emptied` was never put on the free list, so popping for it would
            // lose another slot's entry.
            if (!emptied) pop_ghost(s);
        }
        added.push_back(varid_from_index(index));
        const std::uint32_t old = index_of(old_ids[k]);
        s.lookup.erase_id_hashed(old_ids[k], old_hashes[k]);
        emptied = old;
    }
    // The last old slot has no pair after it to refill it, so it ends on top of the free list.
    if (emptied) make_ghost(*emptied);
    return added;
}

// Replaces the contents from saved slots and free list, keeping the id. It returns false, with the
// environment unchanged, for a ghost index out of range or given twice, or for a live name the
// lookup refuses. The order of `ghost_vars` is kept, so its last entry is the next slot reused.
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
            // Whatever record came with a free slot is dropped, so that freed slots all look
            // alike.
            slots[i] = VariableRecord::ghost();
            continue;
        }
        if (!lookup.insert(varid_from_index(i), slots)) return false;
    }
    set_store(std::move(slots), std::move(free), std::move(lookup), std::move(ghost_vars));
    return true;
}

// Takes a ready lookup instead of building one. Only its size is compared with the number of live
// slots, so the caller must make sure that its names and ids match `slots`.
bool Environment::restore(std::vector<VariableRecord> slots, std::vector<std::uint32_t> ghost_vars,
                          NameLookup lookup) {
    std::vector<std::uint8_t> free(slots.size(), 0);
    for (std::uint32_t g : ghost_vars) {
        if (g >= slots.size() || free[g] != 0) return false;
        free[g] = 1;
    }
    // Cannot wrap around: the loop above has shown the ghosts to be distinct and in range. Five
    // slots with two ghosts require a lookup of 3.
    if (lookup.size() != slots.size() - ghost_vars.size()) return false;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (free[i] != 0) slots[i] = VariableRecord::ghost();
    set_store(std::move(slots), std::move(free), std::move(lookup), std::move(ghost_vars));
    return true;
}

void Environment::set_store(std::vector<VariableRecord> slots, std::vector<std::uint8_t> free, NameLookup lookup,
                            std::vector<std::uint32_t> ghost_vars) {
    auto store = std::make_shared<Store>();
    // Computed before the vectors are moved from, as their sizes cannot be relied on afterwards.
    store->varcount = static_cast<std::uint32_t>(slots.size() - ghost_vars.size());
    store->slots = std::move(slots);
    store->types.reserve(store->slots.size());
    for (const VariableRecord& r : store->slots) store->types.push_back(r.vtype);
    store->free = std::move(free);
    store->lookup = std::move(lookup);
    store->ghost_vars = std::move(ghost_vars);
    store_ = std::move(store);
    // Restored ghosts count as unstamped, so `record_env_id` gives 0 for them.
    stamped_ghosts_ = 0;
}

// Copies no records: both environments share the store until one of them writes. All present
// ghosts count as stamped, so with two free slots the count is 2 and both report the new id.
Environment Environment::clone_with_new_id() const {
    Environment copy(next_id());
    copy.store_ = store_;
    copy.stamped_ghosts_ = store_->ghost_vars.size();
    return copy;
}

// The strict comparison: ids, slot positions, ghost stamps and the order of the free list must all
// agree.
bool Environment::fields_equal(const Environment& o) const {
    const Store& a = *store_;
    const Store& b = *o.store_;
    if (id_ != o.id_ || a.slots.size() != b.slots.size()) return false;
    const std::vector<std::uint8_t> a_stamped = stamped_slots();
    const std::vector<std::uint8_t> b_stamped = o.stamped_slots();
    // The environment ids are equal by this point, so a difference here can only come from one
    // ghost being stamped and the other not.
    const auto env_id_of = [](const Store& st, const std::vector<std::uint8_t>& stamped, std::uint64_t id,
                              std::size_t i) { return st.free[i] == 0 || stamped[i] != 0 ? id : 0; };
    for (std::size_t i = 0; i < a.slots.size(); ++i)
        if (!records_equal(a.slots[i], b.slots[i]) ||
            env_id_of(a, a_stamped, id_, i) != env_id_of(b, b_stamped, o.id_, i))
            return false;
    return NameLookup::equal(a.lookup, a.slots, b.lookup, b.slots) && a.varcount == b.varcount &&
           a.ghost_vars == b.ghost_vars;
}

// Ignores ids and gaps but not the order of live variables: the record pass treats x, ghost, y
// like x, y, and tells x, y from y, x. An interruption is returned as an error.
std::expected<bool, EnvError> Environment::contents_equal(const Environment& o) const {
    const Store& a = *store_;
    const Store& b = *o.store_;
    if (a.varcount != b.varcount) return false;
    // Comparing two records or looking up a name: in a large environment a cache miss or two.
    InterruptCheck check(work::kRow);
    std::size_t i = 0, j = 0;
    for (std::size_t pairs = 0;; ++pairs) {
        while (i < a.slots.size() && a.free[i] != 0) ++i;
        while (j < b.slots.size() && b.free[j] != 0) ++j;
        // Equal live counts make both cursors run out at the same step, so no live record is left
        // uncompared on either side.
        if (i == a.slots.size() || j == b.slots.size()) break;
        if (check.before_item(pairs)) return std::unexpected(interrupted_error<EnvErrc>());
        if (!records_equal(a.slots[i], b.slots[j])) return false;
        ++i, ++j;
    }
    const bool same = NameLookup::equal(a.lookup, a.slots, b.lookup, b.slots, [&] { return !check.before_item(); });
    // Tested before `same` is returned, because a lookup comparison stopped by a signal gives no
    // real answer.
    if (check.at_end()) return std::unexpected(interrupted_error<EnvErrc>());
    return same;
}

// Lists live names in slot order, wrapping at 80 bytes. Names are never split, so one longer than
// 78 runs past the width.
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
            // The comma is placed by the column reached. At 80 it starts a new line; at 79 it
            // fills the line and the next name starts a new one; at 78 it is followed by a space.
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

// Retries once, and only after a duplicate name. The suffix encodes the slot index of the variable
// holding the name, so it depends on that slot and not on chance. If the longer name is refused
// too, that second error is returned.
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

// Names come in slot order, which differs from the order of addition once freed slots have been
// reused. Read access is held throughout, so the count and the names belong to one state.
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
    // The `found ||` keeps an earlier match from being overwritten by later variables.
    env.read()->for_each_live([&](std::size_t, const VariableRecord& r) { found = found || r.vtype == vtype; });
    return found;
}

std::uint64_t env_id(const EnvHandle& env) {
    return env.with_read([](const Environment& e) { return e.id(); });
}

std::uint32_t varcount(const EnvHandle& env) { return env.read()->varcount(); }

// For names the caller knows to be present: a missing one panics, where `get_variable` returns
// nullopt.
VarId lookup_id(const EnvHandle& env, std::string_view name) {
    auto id = env.read()->find(name);
    if (!id) panic("no entry found for key");
    return *id;
}

std::string missing_slot_text(std::size_t index, std::size_t slots) {
    return "variable slot: " + index_out_of_bounds_text(slots, index);
}

// The count is carried out of the read access so that the message shows the very number the index
// was compared with. Testing the index first also keeps `slot` from panicking inside it. A freed
// slot is no error and gives the type of its ghost record.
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

// Two handles to one environment are equal without reading it; otherwise both stay readable until
// the comparison ends.
std::expected<bool, EnvError> equal_contents(const EnvHandle& a, const EnvHandle& b) {
    if (a.same(b)) return true;
    auto ga = a.read();
    auto gb = b.read();
    return ga->contents_equal(*gb);
}

// Unlike `equal_contents`, this compares ids too, so a fresh `deep_clone` is not equal to its
// source.
bool environment_eq(const EnvHandle& a, const EnvHandle& b) {
    if (a.same(b)) return true;
    auto ga = a.read();
    auto gb = b.read();
    return ga->fields_equal(*gb);
}

}  // namespace orvane
