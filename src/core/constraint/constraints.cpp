/*
 * Keeps two vectors and a hash index in step: slot i of keys_ and of list_ belongs to the same
 * entry, and the index maps that entry's key to i. Insertion claims the key in the index first and
 * then appends to both vectors; removal corrects the index first and then closes the gap in the
 * vectors. Index calls are handed keys_ because the key text is held there. Whole collections are
 * compared keys first, then constraint by constraint.
 */
#include "core/constraint/constraints.hpp"

#include <utility>

#include "core/constraint/constraint.hpp"
#include "core/environment/env_contents_memo.hpp"
#include "core/panic.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

std::string automatic_key(std::size_t n) {
    std::string key = "c";
    key += std::to_string(n);
    return key;
}

}  // namespace

Constraints::Constraints() = default;
Constraints::Constraints(const Constraints& other) = default;
Constraints::Constraints(Constraints&& other) noexcept = default;
Constraints& Constraints::operator=(const Constraints& other) = default;
Constraints& Constraints::operator=(Constraints&& other) noexcept = default;
Constraints::~Constraints() = default;

std::size_t Constraints::size() const noexcept { return list_.size(); }
bool Constraints::empty() const noexcept { return list_.empty(); }

Constraints::Position Constraints::next_position() const {
    // The check is strict, so the largest position handed out is 2**32 - 2.
    ORVANE_CHECK(list_.size() < UINT32_MAX, "a constraint collection cannot hold more than 2**32 - 1 constraints");
    return Position(static_cast<std::uint32_t>(list_.size()));
}

std::string Constraints::free_automatic_key(std::size_t from) const {
    // Ends because the held keys are finite in number. With c2 and c3 taken and from = 2, it
    // returns "c4".
    for (std::size_t n = from;; ++n) {
        std::string key = automatic_key(n);
        if (!index_.find(key, keys_)) return key;
    }
}

void Constraints::push(std::string key, Constraint c) {
    const Position pos = next_position();
    const std::uint64_t h = KeyIndex::hash_of(key);
    // The index records pos before keys_ has an element there, so append must follow directly to
    // fill that slot. A key already present is a fatal error here, whereas add returns it as a
    // ModelError.
    const bool fresh = index_.insert_name_hashed(pos, key, h, keys_);
    ORVANE_CHECK(fresh, "a constraint key was pushed twice");
    append(pos, h, std::move(key), std::move(c));
}

template <class C>
void Constraints::append(Position pos, std::uint64_t h, std::string key, C&& c) {
    // The index records the key already; an allocation that fails on the way
    // gives it back.
    try {
        keys_.push_back(Key{std::move(key)});
        list_.push_back(std::forward<C>(c));
    } catch (...) {
        // If the constraint failed to go in, keys_ is one longer and its last key is dropped; if
        // the key itself failed, the sizes are equal and nothing is popped. Either way both
        // vectors end at their old length.
        if (keys_.size() > list_.size()) keys_.pop_back();
        // The erase goes by position and hash because the key's text has been moved away by now.
        index_.erase_id_hashed(pos, h);
        throw;
    }
}

template <class C>
std::expected<void, ModelError> Constraints::add_one(C&& c) {
    // One probe of the index claims the key, then the entry is appended.
    const Position pos = next_position();
    std::string key;
    std::uint64_t h = 0;
    if (c.name) {
        // Copied rather than moved: the constraint keeps its name when stored, and a refused one
        // must be left untouched.
        key = *c.name;
        h = KeyIndex::hash_of(key);
        if (!index_.insert_name_hashed(pos, key, h, keys_))
            return std::unexpected(model_error::duplicate_constraint_name(key));
    } else {
        // Counting starts at the current size, which is the usual free number. After c0, c1 and c2
        // are added and c0 is removed, the size is 2, "c2" is still held, and the new entry gets
        // "c3".
        for (std::size_t n = list_.size();; ++n) {
            key = automatic_key(n);
            h = KeyIndex::hash_of(key);
            if (index_.insert_name_hashed(pos, key, h, keys_)) break;
        }
    }
    append(pos, h, std::move(key), std::forward<C>(c));
    return {};
}

void Constraints::reserve(std::size_t n) {
    keys_.reserve(n);
    list_.reserve(n);
    index_.reserve(n, keys_);
}

std::expected<void, ModelError> Constraints::add(const Constraint& c) { return add_one(c); }

std::expected<void, ModelError> Constraints::add(Constraint&& c) { return add_one(std::move(c)); }

Constraints Constraints::from_vec(std::vector<Constraint> list) {
    Constraints out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string key = list[i].name ? *list[i].name : automatic_key(i);
        // A repeated name is not refused here as it is in add. If entry 0 is unnamed it takes
        // "c0"; an entry 1 named "c0" is then stored under "c1", while its own name field still
        // says "c0".
        if (out.index_.find(key, out.keys_)) key = out.free_automatic_key(i);
        out.push(std::move(key), std::move(list[i]));
    }
    return out;
}

const std::string& Constraints::key_at(std::size_t pos) const {
    if (pos >= keys_.size()) [[unlikely]] panic_index("constraint position", pos, keys_.size());
    return keys_[pos].name;
}

const Constraint& Constraints::at(std::size_t pos) const {
    if (pos >= list_.size()) [[unlikely]] panic_index("constraint position", pos, list_.size());
    return list_[pos];
}

Constraint& Constraints::at(std::size_t pos) {
    if (pos >= list_.size()) [[unlikely]] panic_index("constraint position", pos, list_.size());
    return list_[pos];
}

std::optional<std::size_t> Constraints::position_of(std::string_view key) const {
    const std::optional<Position> found = index_.find(key, keys_);
    if (!found) return std::nullopt;
    return index_of(*found);
}

std::expected<std::size_t, ModelError> Constraints::resolve(const ConstraintKey& key) const {
    std::uint64_t pos = 0;
    if (const auto* p = std::get_if<std::uint64_t>(&key)) {
        pos = *p;
    } else {
        const std::string_view name = std::get<std::string_view>(key);
        auto found = position_of(name);
        if (!found)
            return std::unexpected(model_error::no_constraint_for_key(name));
        pos = *found;
    }
    // This bound matters for a position given by the caller, and it is tested in 64 bits before
    // the cast to size_t. A position found by key is already in range.
    if (pos >= list_.size())
        return std::unexpected(model_error::constraint_index_out_of_bounds(pos, list_.size()));
    return static_cast<std::size_t>(pos);
}

std::expected<const Constraint*, ModelError> Constraints::get(const ConstraintKey& key) const {
    auto pos = resolve(key);
    if (!pos) return std::unexpected(std::move(pos.error()));
    // The pointer aims into list_, so an add that reallocates, or a removal at or before this
    // position, invalidates it.
    return &list_[*pos];
}

std::expected<void, ModelError> Constraints::set(const ConstraintKey& key, Constraint c) {
    auto pos = resolve(key);
    if (!pos) return std::unexpected(std::move(pos.error()));
    // Neither keys_ nor index_ is touched, so the new constraint may carry a name that differs
    // from the key it is found under.
    list_[*pos] = std::move(c);
    return {};
}

void Constraints::remove(const ConstraintKey& key) {
    std::size_t q = 0;
    if (const auto* p = std::get_if<std::uint64_t>(&key)) {
        if (*p >= list_.size()) return;
        q = static_cast<std::size_t>(*p);
    } else {
        auto found = position_of(std::get<std::string_view>(key));
        if (!found) return;
        q = *found;
    }
    // The entries after q move one place up, and so do their ids in the index.
    index_.erase_id_hashed(Position(static_cast<std::uint32_t>(q)), KeyIndex::hash_of(keys_[q].name));
    // Ascending order means each target position has just been vacated: with q = 1 and four
    // entries, 2 becomes 1 and then 3 becomes 2. The vectors are erased only afterwards, because
    // the loop reads each name at its old position.
    for (std::size_t i = q + 1; i < keys_.size(); ++i)
        index_.relabel_id_hashed(Position(static_cast<std::uint32_t>(i)), Position(static_cast<std::uint32_t>(i - 1)),
                                 KeyIndex::hash_of(keys_[i].name));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(q));
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(q));
}

namespace {

/// Same keys, then constraints equal by `eq`, which checks for interrupts
/// in the comparison of each left-hand side (interrupted, its only failure).
template <class Key, class Eq>
ModelResult<bool> collections_equal(const std::vector<Key>& ka, const std::vector<Key>& kb,
                                    const std::vector<Constraint>& la, const std::vector<Constraint>& lb, Eq&& eq) {
    // Keys and constraints have equal counts within a collection, so this one test also keeps
    // kb[i] in range below.
    if (la.size() != lb.size()) return false;
    InterruptCheck keys(work::kValue);
    // All keys are compared before the first constraint, so a differing key ends the comparison
    // without walking any expression.
    for (std::size_t i = 0; i < ka.size(); ++i) {
        if (keys.before_item(i)) return std::unexpected(interrupted_error<ModelErrc>());
        if (ka[i] != kb[i]) return false;
    }
    for (std::size_t i = 0; i < la.size(); ++i) {
        const ExprResult<bool> same = eq(la[i], lb[i]);
        if (!same) return std::unexpected(interrupted_error<ModelErrc>());
        if (!*same) return false;
    }
    return true;
}

}  // namespace

ModelResult<bool> Constraints::is_equal(const Constraints& a, const Constraints& b) {
    return collections_equal(a.keys_, b.keys_, a.list_, b.list_, Constraint::is_equal);
}

ModelResult<bool> Constraints::equal_contents(const Constraints& a, const Constraints& b) {
    // The memo lives for this call alone, while a and b keep the environments it identifies alive.
    EnvContentsMemo envs;
    return equal_contents(a, b, envs);
}

ModelResult<bool> Constraints::equal_contents(const Constraints& a, const Constraints& b, EnvContentsMemo& envs) {
    return collections_equal(a.keys_, b.keys_, a.list_, b.list_,
                             [&](const Constraint& x, const Constraint& y) { return Constraint::equal_contents(x, y, envs); });
}

Constraints Constraints::clone_with_env(const EnvHandle& env) const {
    Constraints out;
    out.keys_ = keys_;
    // The copy has the same keys at the same positions, so the index can be copied as it is; only
    // the constraints are rebuilt around env.
    out.index_ = index_;
    out.list_.reserve(list_.size());
    for (const Constraint& c : list_) out.list_.push_back(c.clone_with_env(env));
    return out;
}

}  // namespace orvane
