// The variable store of one scope.
//
// Slots are indexed by VarId. Removing a variable turns its slot into a ghost
// and pushes the index on a free list that later additions reuse last in,
// first out; slots are never deleted, so ids stay stable. Every environment
// lives behind a SharedLocked handle and carries a process-unique id.
//
// A copy shares the slots and the name lookup with its source until one of
// the two changes them (copy on write): a copy costs O(1), and the first
// change after it pays for the copy of the slots, unless it rebuilds them
// anyway (exchange()). A copy stamps its ghosts with its own id, which is
// why a record does not carry the id of its environment: record_env_id().
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared_locked.hpp"
#include "core/environment/env_error.hpp"
#include "core/environment/name_index.hpp"
#include "core/variable/bounds.hpp"
#include "core/variable/varid.hpp"
#include "core/variable/vtype.hpp"

namespace orvane {

class Environment;
using EnvHandle = SharedLocked<Environment>;

/// One slot of an environment.
struct VariableRecord {
    std::string name;
    Vtype vtype = Vtype::Binary;
    Bounds bounds;

    /// The record a removed variable leaves behind.
    static VariableRecord ghost() { return {"GHOST_VAR", Vtype::Ghost, Bounds{}}; }
};

/// Same name, type and bounds (values by ==, so NaN never matches).
[[nodiscard]] bool records_equal(const VariableRecord& a, const VariableRecord& b);

/// The name rule's message when `name` cannot name a variable: it must start
/// with an ASCII letter and go on with ASCII letters, digits, '_' or ','.
[[nodiscard]] std::optional<std::string> variable_name_violation(std::string_view name);

/// Reference to one variable: the environment's handle and the slot id.
struct VarRef {
    EnvHandle env;
    VarId id;
};

class Environment {
public:
    /// Slot ids by variable name (the names stay in the slots).
    using NameLookup = NameIndex<VariableRecord>;

    /// A new empty environment behind a new handle, with a fresh id.
    static EnvHandle create();
    /// An empty environment with the given id (decoders fill it afterwards).
    explicit Environment(std::uint64_t id);
    /// Draws the next process-wide environment id.
    static std::uint64_t next_id();

    [[nodiscard]] std::uint64_t id() const noexcept { return id_; }
    [[nodiscard]] std::size_t slot_count() const noexcept { return store_->slots.size(); }
    [[nodiscard]] std::uint32_t varcount() const noexcept { return store_->varcount; }
    [[nodiscard]] const std::vector<std::uint32_t>& ghost_vars() const noexcept { return store_->ghost_vars; }
    /// f(name, id) for every live name, in the lookup's own order (unspecified).
    template <class F>
    void for_each_name(F&& f) const {
        store_->lookup.for_each(store_->slots, f);
    }

    /// The record in slot `index`; out of range is a fatal error.
    [[nodiscard]] const VariableRecord& slot(std::size_t index) const;
    /// The environment id slot `index` carries: this one's for a live
    /// variable; for a ghost, this one's when a copy made it (a copy stamps
    /// the ghosts it takes), else 0. Out of range is a fatal error. O(1) for
    /// a live slot, O(ghosts) for a ghost.
    [[nodiscard]] std::uint64_t record_env_id(std::size_t index) const;
    /// True when `index` is a slot on the free list.
    [[nodiscard]] bool is_free(std::size_t index) const noexcept {
        return index < store_->free.size() && store_->free[index] != 0;
    }
    /// Whether `id` names a live, non-ghost variable. Reads one byte per
    /// slot, not the record: operators ask it for every variable they touch.
    [[nodiscard]] bool is_live(VarId id) const noexcept {
        const std::vector<Vtype>& types = store_->types;
        const auto i = index_of(id);
        return i < types.size() && types[i] != Vtype::Ghost;
    }
    /// The record of a live, non-ghost variable, or nullptr.
    [[nodiscard]] const VariableRecord* live_record(VarId id) const noexcept {
        return is_live(id) ? &store_->slots[index_of(id)] : nullptr;
    }

    /// Visits the live slots in slot order: f(index, record).
    template <class F>
    void for_each_live(F&& f) const {
        const Store& s = *store_;
        for (std::size_t i = 0; i < s.slots.size(); ++i)
            if (s.free[i] == 0) f(i, s.slots[i]);
    }

    /// Adds a variable; the caller holds the lock. See add_variable().
    std::expected<VarId, EnvError> add(std::string_view name, std::optional<Vtype> vtype,
                                                  const std::optional<LazyBounds>& bounds);
    /// Turns slot `id` into a ghost; removing a free slot again changes nothing.
    void remove(VarId id);
    /// Slot id of a live name, if any.
    [[nodiscard]] std::optional<VarId> find(std::string_view name) const;
    /// find() of each name, in order; O(names), the lookups of a few names
    /// overlapping in memory.
    /// With `hashes`, each name's hash is left there for exchange().
    [[nodiscard]] std::vector<std::optional<VarId>> find_each(std::span<const std::string_view> names,
                                                              std::vector<std::uint64_t>* hashes = nullptr) const;
    /// For each k in order: add(new_names[k], vtype, no bounds), then
    /// remove(old_ids[k]), so each new variable takes the slot the previous
    /// old one freed. The new ids, or the error of the first addition that
    /// fails (the pairs before it stay exchanged). O(pairs), as find_each,
    /// when the old slots are distinct, live and at least half of the live
    /// ones: the slots and the lookup are then built anew in one pass; else
    /// O(pairs) after the copy of shared slots.
    /// `new_hashes`, when not empty, are what find_each gave for new_names;
    /// `none_live` says that find_each found none of them (nothing is looked
    /// up again then).
    std::expected<std::vector<VarId>, EnvError> exchange(std::span<const VarId> old_ids,
                                                         std::span<const std::string_view> new_names, Vtype vtype,
                                                         std::span<const std::uint64_t> new_hashes = {},
                                                         bool none_live = false);

    /// Rebuilds the environment from stored parts (decoder use). Returns false
    /// when the parts contradict each other; nothing is kept then.
    bool restore(std::vector<VariableRecord> slots, std::vector<std::uint32_t> ghost_vars);
    /// The same with the lookup of the live names built already (it must hold
    /// exactly the names of the slots not on `ghost_vars`; not checked again).
    bool restore(std::vector<VariableRecord> slots, std::vector<std::uint32_t> ghost_vars, NameLookup lookup);

    /// Copy with a new id, sharing the slots until either changes; its
    /// ghosts carry the new id. O(1).
    [[nodiscard]] Environment clone_with_new_id() const;
    /// 1 for each ghost slot that a copy stamped with this environment's id
    /// (record_env_id() of every slot at once). O(slots).
    [[nodiscard]] std::vector<std::uint8_t> stamped_slots() const;
    /// True when the two hold the same slots, not copies (a test hook).
    [[nodiscard]] bool shares_slots_with(const Environment& o) const noexcept { return store_ == o.store_; }

    /// Field-by-field equality (ids included).
    [[nodiscard]] bool fields_equal(const Environment& o) const;
    /// Equality of the live contents (ids not compared). Checks for
    /// interrupts as it goes: interrupted. O(slots).
    [[nodiscard]] std::expected<bool, EnvError> contents_equal(const Environment& o) const;

    /// "Environment N\n  a, b, ..." wrapped at 80 columns.
    [[nodiscard]] std::string display() const;

private:
    /// What copies share until one of them changes it.
    struct Store {
        std::vector<VariableRecord> slots;
        std::vector<Vtype> types;        ///< slots[i].vtype, changed with it
        std::vector<std::uint8_t> free;  ///< 1 for slots on ghost_vars
        NameLookup lookup;
        std::uint32_t varcount = 0;
        std::vector<std::uint32_t> ghost_vars;
    };

    /// The store, copied first when another environment shares it.
    Store& own();
    /// add() of a name whose NameLookup::hash_of() is `h`.
    std::expected<VarId, EnvError> add_hashed(std::string_view name, std::uint64_t h, std::optional<Vtype> vtype,
                                              const std::optional<LazyBounds>& bounds);
    /// exchange() of distinct live old slots, pair by pair in place.
    std::expected<std::vector<VarId>, EnvError> exchange_distinct(std::span<const VarId> old_ids,
                                                                  std::span<const std::string_view> new_names,
                                                                  Vtype vtype, std::span<const std::uint64_t> new_hashes);
    /// exchange() of distinct live old slots into a new store; nothing
    /// (and nothing changed) when an addition would fail, which the pair by
    /// pair exchange then reports.
    /// `pair_of`: by slot, the pair whose old slot it is, or UINT32_MAX.
    std::optional<std::vector<VarId>> exchange_rebuilt(std::span<const VarId> old_ids,
                                                       std::span<const std::string_view> new_names, Vtype vtype,
                                                       std::span<const std::uint64_t> new_hashes, bool none_live,
                                                       std::span<const std::uint32_t> pair_of);
    /// remove() of a live slot whose name hashes to `h`.
    void remove_hashed(std::uint32_t index, std::uint64_t h);
    /// Takes the last slot off the free list (the stamps follow).
    void pop_ghost(Store& s);
    /// Makes the parts (checked by the caller) the store of this environment alone.
    void set_store(std::vector<VariableRecord> slots, std::vector<std::uint8_t> free, NameLookup lookup,
                   std::vector<std::uint32_t> ghost_vars);

    std::uint64_t id_;
    std::shared_ptr<Store> store_;  ///< never null
    /// ghost_vars[0, stamped_ghosts_) were stamped with id_ by the copy that made this environment.
    std::size_t stamped_ghosts_ = 0;
};

// Operations on a handle. Each locks the environment for its own work only.

std::expected<VarRef, EnvError> add_variable(const EnvHandle& env, std::string_view name,
                                                        std::optional<Vtype> vtype,
                                                        const std::optional<LazyBounds>& bounds);
/// As add_variable, but a taken name retries once with "name_" + Sqids(id of the holder).
std::expected<VarRef, EnvError> add_variable_with_fallback(const EnvHandle& env, std::string_view name,
                                                                      std::optional<Vtype> vtype,
                                                                      const std::optional<LazyBounds>& bounds);
std::optional<VarRef> get_variable(const EnvHandle& env, std::string_view name);
void remove_variable(const EnvHandle& env, VarId id);
EnvHandle deep_clone(const EnvHandle& env);
std::vector<std::string> variable_names(const EnvHandle& env);
std::vector<VarRef> variables(const EnvHandle& env);
bool contains_name(const EnvHandle& env, std::string_view name);
/// Whether a live variable of env has type `vtype`. One lock; O(slots).
bool holds_vtype(const EnvHandle& env, Vtype vtype);
std::uint64_t env_id(const EnvHandle& env);
std::uint32_t varcount(const EnvHandle& env);
/// Slot id of a live name; a missing name is a fatal error.
VarId lookup_id(const EnvHandle& env, std::string_view name);
/// Type of slot `index` (ghosts included); out of range is a fatal error, raised
/// after the lock is released.
Vtype vtype_of(const EnvHandle& env, std::uint32_t index);
/// vtype_of, with a slot the environment lacks given back as the text of
/// that fatal error ("variable slot: index out of bounds: ..."). One lock.
std::expected<Vtype, std::string> checked_vtype_of(const EnvHandle& env, std::uint32_t index);
/// The text of the fatal error of reading slot `index` of `slots` slots.
std::string missing_slot_text(std::size_t index, std::size_t slots);
/// Environment::contents_equal under both locks (a's first); the same handle
/// is equal to itself without locking.
std::expected<bool, EnvError> equal_contents(const EnvHandle& a, const EnvHandle& b);
bool environment_eq(const EnvHandle& a, const EnvHandle& b);

}  // namespace orvane
