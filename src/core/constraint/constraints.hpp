// The ordered, name-keyed collection of constraints.
//
// Each constraint has a position (insertion order, closing up on removal)
// and a key given once: its name, or for an unnamed constraint "c" followed
// by the position it received ("c0", "c1", ...). When that automatic key is
// still held by a remaining constraint (after a removal), the next free
// automatic key is used instead. Keys never change; the automatic key is not
// written into the constraint.
//
// Lookup by key is a hash lookup (a flat index over the keys, which are held
// once), by position direct. Removal is linear in the number of constraints.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/environment/name_index.hpp"
#include "core/model/model_error.hpp"

namespace orvane {

struct Constraint;  // constraint.hpp
class EnvContentsMemo;  // env_contents_memo.hpp

/// A position or a key. A key is borrowed: it must not outlive the text it views.
using ConstraintKey = std::variant<std::uint64_t, std::string_view>;

class Constraints {
public:
    // Defined where Constraint is complete, so that holders of a collection
    // (the model) need not see the expression behind each constraint.
    Constraints();
    Constraints(const Constraints& other);
    Constraints(Constraints&& other) noexcept;
    Constraints& operator=(const Constraints& other);
    Constraints& operator=(Constraints&& other) noexcept;
    ~Constraints();

    /// Stores a copy under the constraint's name or a free automatic key.
    std::expected<void, ModelError> add(const Constraint& c);
    /// The same, taking the constraint over; a refused one is left as it was.
    std::expected<void, ModelError> add(Constraint&& c);
    /// A collection keyed by names and by "c" + position for unnamed entries;
    /// a key met twice gets the next free automatic key instead.
    static Constraints from_vec(std::vector<Constraint> list);

    /// Makes room for n constraints in all, so that adding up to n moves nothing.
    void reserve(std::size_t n);

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept;
    [[nodiscard]] const std::string& key_at(std::size_t pos) const;
    [[nodiscard]] const Constraint& at(std::size_t pos) const;
    [[nodiscard]] Constraint& at(std::size_t pos);
    /// Position of a key, if present.
    [[nodiscard]] std::optional<std::size_t> position_of(std::string_view key) const;

    [[nodiscard]] std::expected<const Constraint*, ModelError> get(const ConstraintKey& key) const;
    /// Replaces the constraint at the key's position; the key stays.
    std::expected<void, ModelError> set(const ConstraintKey& key, Constraint c);
    /// Removes the entry; an unknown key or position changes nothing.
    void remove(const ConstraintKey& key);

    /// Same keys at the same positions and constraints equal by
    /// Constraint::is_equal. Checks for interrupts between constraints
    /// (interrupted). O(terms).
    static ModelResult<bool> is_equal(const Constraints& a, const Constraints& b);
    /// Same keys at the same positions and constraints equal by content,
    /// each pair of environments compared once. As is_equal, plus
    /// O(variables) for each pair of environments.
    static ModelResult<bool> equal_contents(const Constraints& a, const Constraints& b);
    /// equal_contents with the environments compared through `envs`.
    static ModelResult<bool> equal_contents(const Constraints& a, const Constraints& b, EnvContentsMemo& envs);

    /// A copy whose left-hand sides hold `env`.
    [[nodiscard]] Constraints clone_with_env(const EnvHandle& env) const;

    /// Appends `c` under `key` as given (a copy keeps its source's key);
    /// `key` must not be present yet. O(1) amortised.
    void push(std::string key, Constraint c);

    /// f(key, constraint) in position order.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t i = 0; i < list_.size(); ++i) f(keys_[i].name, list_[i]);
    }

private:
    /// A key as the index reads it.
    struct Key {
        std::string name;
        bool operator==(const Key&) const = default;
    };
    /// A position as the index records it (32 bits).
    enum class Position : std::uint32_t {};
    friend constexpr std::uint32_t index_of(Position p) noexcept { return std::to_underlying(p); }
    using KeyIndex = NameIndex<Key, Position>;

    std::expected<std::size_t, ModelError> resolve(const ConstraintKey& key) const;
    /// add() for a copy or a constraint taken over.
    template <class C>
    std::expected<void, ModelError> add_one(C&& c);
    std::string free_automatic_key(std::size_t from) const;
    /// Appends the entry whose key the index recorded under `pos` (hash `h`).
    template <class C>
    void append(Position pos, std::uint64_t h, std::string key, C&& c);
    /// The position the next entry gets; more than the index can record is a fatal error.
    [[nodiscard]] Position next_position() const;

    std::vector<Key> keys_;
    std::vector<Constraint> list_;
    KeyIndex index_;
};

}  // namespace orvane
