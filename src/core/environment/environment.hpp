// The variable store of one scope.
//
// Slots are indexed by VarId. Removing a variable turns its slot into a ghost
// and pushes the index on a free list that later additions reuse last in,
// first out; slots are never deleted, so ids stay stable. Every environment
// lives behind a SharedLocked handle and carries a process-unique id.
#pragma once

#include <cstdint>
#include <expected>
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
    std::uint64_t env_id = 0;

    /// The record a removed variable leaves behind.
    static VariableRecord ghost() { return {"GHOST_VAR", Vtype::Ghost, Bounds{}, 0}; }
};

/// Same name, type and bounds (values by ==, so NaN never matches) and, when
/// `with_env_id`, the same environment id.
[[nodiscard]] bool records_equal(const VariableRecord& a, const VariableRecord& b, bool with_env_id);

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
    explicit Environment(std::uint64_t id) : id_(id) {}
    /// Draws the next process-wide environment id.
    static std::uint64_t next_id();

    [[nodiscard]] std::uint64_t id() const noexcept { return id_; }
    [[nodiscard]] std::size_t slot_count() const noexcept { return slots_.size(); }
    [[nodiscard]] std::uint32_t varcount() const noexcept { return varcount_; }
    [[nodiscard]] const std::vector<std::uint32_t>& ghost_vars() const noexcept { return ghost_vars_; }
    /// f(name, id) for every live name, in the lookup's own order (unspecified).
    template <class F>
    void for_each_name(F&& f) const {
        lookup_.for_each(slots_, f);
    }

    /// The record in slot `index`; out of range is a fatal error.
    [[nodiscard]] const VariableRecord& slot(std::size_t index) const;
    /// True when `index` is a slot on the free list.
    [[nodiscard]] bool is_free(std::size_t index) const noexcept {
        return index < free_.size() && free_[index] != 0;
    }
    /// The record of a live, non-ghost variable, or nullptr.
    [[nodiscard]] const VariableRecord* live_record(VarId id) const noexcept;

    /// Visits the live slots in slot order: f(index, record).
    template <class F>
    void for_each_live(F&& f) const {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (free_[i] == 0) f(i, slots_[i]);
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
    /// fails (the pairs before it stay exchanged). O(pairs), as find_each.
    /// `new_hashes`, when not empty, are what find_each gave for new_names.
    std::expected<std::vector<VarId>, EnvError> exchange(std::span<const VarId> old_ids,
                                                         std::span<const std::string_view> new_names, Vtype vtype,
                                                         std::span<const std::uint64_t> new_hashes = {});

    /// Rebuilds the environment from stored parts (decoder use). Returns false
    /// when the parts contradict each other; nothing is kept then.
    bool restore(std::vector<VariableRecord> slots, std::vector<std::uint32_t> ghost_vars);
    /// The same with the lookup of the live names built already (it must hold
    /// exactly the names of the slots not on `ghost_vars`; not checked again).
    bool restore(std::vector<VariableRecord> slots, std::vector<std::uint32_t> ghost_vars, NameLookup lookup);

    /// Copy with a new id; every record takes the new id.
    [[nodiscard]] Environment clone_with_new_id() const;

    /// Field-by-field equality (ids included).
    [[nodiscard]] bool fields_equal(const Environment& o) const;
    /// Equality of the live contents (ids not compared).
    [[nodiscard]] bool contents_equal(const Environment& o) const;

    /// "Environment N\n  a, b, ..." wrapped at 80 columns.
    [[nodiscard]] std::string display() const;

private:
    /// add() of a name whose NameLookup::hash_of() is `h`.
    std::expected<VarId, EnvError> add_hashed(std::string_view name, std::uint64_t h, std::optional<Vtype> vtype,
                                              const std::optional<LazyBounds>& bounds);
    /// exchange() of distinct live old slots.
    std::expected<std::vector<VarId>, EnvError> exchange_distinct(std::span<const VarId> old_ids,
                                                                  std::span<const std::string_view> new_names,
                                                                  Vtype vtype, std::span<const std::uint64_t> new_hashes);
    /// remove() of a live slot whose name hashes to `h`.
    void remove_hashed(std::uint32_t index, std::uint64_t h);

    std::uint64_t id_;
    std::vector<VariableRecord> slots_;
    std::vector<std::uint8_t> free_;  ///< 1 for slots on ghost_vars_
    NameLookup lookup_;
    std::uint32_t varcount_ = 0;
    std::vector<std::uint32_t> ghost_vars_;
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
bool equal_contents(const EnvHandle& a, const EnvHandle& b);
bool environment_eq(const EnvHandle& a, const EnvHandle& b);

}  // namespace orvane
