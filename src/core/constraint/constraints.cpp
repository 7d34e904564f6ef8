#include "core/constraint/constraints.hpp"

#include <tuple>
#include <utility>

#include "core/constraint/constraint.hpp"
#include "core/panic.hpp"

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

std::string Constraints::free_automatic_key(std::size_t from) const {
    for (std::size_t n = from;; ++n) {
        std::string key = automatic_key(n);
        if (!positions_.contains(key)) return key;
    }
}

void Constraints::push(std::string key, Constraint c) {
    const bool fresh = positions_.emplace(key, list_.size()).second;
    ORVANE_CHECK(fresh, "a constraint key was pushed twice");
    keys_.push_back(std::move(key));
    list_.push_back(std::move(c));
}

template <class C>
std::expected<void, ModelError> Constraints::add_one(C&& c) {
    // One lookup: the key is claimed first, then the entry appended; an
    // allocation that fails on the way gives the key back.
    std::string key;
    TextMap<std::size_t>::iterator claimed;
    if (c.name) {
        bool fresh = false;
        std::tie(claimed, fresh) = positions_.try_emplace(*c.name, list_.size());
        if (!fresh) return std::unexpected(model_error::duplicate_constraint_name(*c.name));
        key = *c.name;
    } else {
        for (std::size_t n = list_.size();; ++n) {
            bool fresh = false;
            std::tie(claimed, fresh) = positions_.try_emplace(automatic_key(n), list_.size());
            if (fresh) break;
        }
        key = claimed->first;
    }
    try {
        keys_.push_back(std::move(key));
        list_.push_back(std::forward<C>(c));
    } catch (...) {
        if (keys_.size() > list_.size()) keys_.pop_back();
        positions_.erase(claimed);
        throw;
    }
    return {};
}

void Constraints::reserve(std::size_t n) {
    keys_.reserve(n);
    list_.reserve(n);
    positions_.reserve(n);
}

std::expected<void, ModelError> Constraints::add(const Constraint& c) { return add_one(c); }

std::expected<void, ModelError> Constraints::add(Constraint&& c) { return add_one(std::move(c)); }

Constraints Constraints::from_vec(std::vector<Constraint> list) {
    Constraints out;
    out.keys_.reserve(list.size());
    out.list_.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string key = list[i].name ? *list[i].name : automatic_key(i);
        if (out.positions_.contains(key)) key = out.free_automatic_key(i);
        out.push(std::move(key), std::move(list[i]));
    }
    return out;
}

const std::string& Constraints::key_at(std::size_t pos) const {
    if (pos >= keys_.size()) [[unlikely]] panic_index("constraint position", pos, keys_.size());
    return keys_[pos];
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
    auto it = positions_.find(key);
    if (it == positions_.end()) return std::nullopt;
    return it->second;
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
    if (pos >= list_.size())
        return std::unexpected(model_error::constraint_index_out_of_bounds(pos, list_.size()));
    return static_cast<std::size_t>(pos);
}

std::expected<const Constraint*, ModelError> Constraints::get(const ConstraintKey& key) const {
    auto pos = resolve(key);
    if (!pos) return std::unexpected(std::move(pos.error()));
    return &list_[*pos];
}

std::expected<void, ModelError> Constraints::set(const ConstraintKey& key, Constraint c) {
    auto pos = resolve(key);
    if (!pos) return std::unexpected(std::move(pos.error()));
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
    positions_.erase(keys_[q]);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(q));
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(q));
    for (std::size_t i = q; i < keys_.size(); ++i) positions_[keys_[i]] = i;
}

namespace {

template <class Eq>
bool collections_equal(const std::vector<std::string>& ka, const std::vector<std::string>& kb,
                       const std::vector<Constraint>& la, const std::vector<Constraint>& lb, Eq&& eq) {
    if (ka != kb || la.size() != lb.size()) return false;
    for (std::size_t i = 0; i < la.size(); ++i)
        if (!eq(la[i], lb[i])) return false;
    return true;
}

}  // namespace

bool Constraints::is_equal(const Constraints& a, const Constraints& b) {
    return collections_equal(a.keys_, b.keys_, a.list_, b.list_, Constraint::is_equal);
}

bool Constraints::equal_contents(const Constraints& a, const Constraints& b) {
    return collections_equal(a.keys_, b.keys_, a.list_, b.list_, Constraint::equal_contents);
}

Constraints Constraints::clone_with_env(const EnvHandle& env) const {
    Constraints out;
    out.keys_ = keys_;
    out.positions_ = positions_;
    out.list_.reserve(list_.size());
    for (const Constraint& c : list_) out.list_.push_back(c.clone_with_env(env));
    return out;
}

}  // namespace orvane
