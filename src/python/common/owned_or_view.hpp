// The value of a Python object that is either its own or a live view of a
// member of a shared core object (a model's objective or its constraints).
//
// Every access to a view locks the shared object (tried, never waited for)
// for one call and works on the member as it is then; nothing of the member
// is cached. Lock order: when two values are read together, the first one's
// object is locked first; two views of one object lock it once.
//
// Traits name the parts and reach the member:
//   struct ObjectiveTraits {
//       using Owned = orvane::LazyExpression;   // what an owning object holds
//       using Handle = orvane::ModelHandle;     // the shared object of a view
//       using Key = std::monostate;             // which member of it
//       using Value = orvane::Expression;       // what members read and change
//       static const Value& read_owned(Owned&);
//       static Value& write_owned(Owned&);
//       static const Value& member(const orvane::Model&, const Key&);
//       static Value& member(orvane::Model&, const Key&);
//   };
#pragma once

#include <utility>
#include <variant>

namespace py {

template <class Traits>
class OwnedOrView {
public:
    using Owned = typename Traits::Owned;
    using Handle = typename Traits::Handle;
    using Key = typename Traits::Key;
    using Value = typename Traits::Value;

    struct View {
        Handle handle;
        Key key;
    };

    explicit OwnedOrView(Owned&& owned) : value_(std::in_place_index<0>, std::move(owned)) {}
    /// Owns Owned(args...), built in place.
    template <class... A>
    explicit OwnedOrView(std::in_place_t, A&&... args) : value_(std::in_place_index<0>, std::forward<A>(args)...) {}
    explicit OwnedOrView(const Owned& owned) : value_(std::in_place_index<0>, owned) {}
    explicit OwnedOrView(Handle handle, Key key = {}) : value_(View{std::move(handle), std::move(key)}) {}

    [[nodiscard]] bool is_view() const noexcept { return value_.index() == 1; }
    [[nodiscard]] Owned& owned() { return std::get<Owned>(value_); }
    [[nodiscard]] const View& view() const { return std::get<View>(value_); }
    /// True when both view the same member of one shared object.
    [[nodiscard]] bool same_view(const OwnedOrView& other) const {
        return is_view() && other.is_view() && view().handle.same(other.view().handle) &&
               view().key == other.view().key;
    }

    /// f(const Value&) on the value meant; a view is locked for the call.
    template <class F>
    decltype(auto) read(F&& f) {
        if (!is_view()) return f(static_cast<const Value&>(Traits::read_owned(owned())));
        const Key& key = view().key;
        return view().handle.with_read(
            [&](const auto& shared) -> decltype(auto) { return f(Traits::member(shared, key)); });
    }

    /// f(Value&) on the value meant, changed where it lives.
    template <class F>
    decltype(auto) write(F&& f) {
        if (!is_view()) return f(Traits::write_owned(owned()));
        const Key& key = view().key;
        return view().handle.with_write(
            [&](auto& shared) -> decltype(auto) { return f(Traits::member(shared, key)); });
    }

private:
    std::variant<Owned, View> value_;
};

/// f(const Value& a, const Value& b) with a's object locked before b's; two
/// views of one object lock it once.
template <class Traits, class F>
decltype(auto) read_pair(OwnedOrView<Traits>& a, OwnedOrView<Traits>& b, F&& f) {
    if (a.is_view() && b.is_view() && a.view().handle.same(b.view().handle)) {
        auto shared = a.view().handle.read();
        return f(Traits::member(*shared, a.view().key), Traits::member(*shared, b.view().key));
    }
    return a.read([&](const auto& va) -> decltype(auto) {
        return b.read([&](const auto& vb) -> decltype(auto) { return f(va, vb); });
    });
}

}  // namespace py
