// What reading one message came to, kept until the message that holds it
// decides which outcome counts.
//
// A message is read as its bytes arrive, so a nested message (an objective,
// a left-hand side, an environment) is converted as soon as it is whole,
// before its parent knows whether that outcome is the one it reports: a
// parent that fails to parse later, or whose earlier fields fail first,
// reports that instead. So a nested outcome is kept as a value: the object,
// the error that refuses it, the fatal error its conversion met (raised
// again only when that outcome is the one that counts), or incomplete (a
// list it uses was not held; a second pass reads it again).
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/panic.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

template <class T>
class Outcome {
public:
    struct Panicked {
        std::string text;
    };
    struct Incomplete {};

    Outcome(T value) : v_(std::move(value)) {}                   // NOLINT(google-explicit-constructor)
    Outcome(SerError error) : v_(std::move(error)) {}            // NOLINT(google-explicit-constructor)
    Outcome(std::expected<T, SerError> e) : v_(Incomplete{}) {   // NOLINT(google-explicit-constructor)
        if (e) v_ = std::move(*e);
        else v_ = std::move(e.error());
    }
    static Outcome panicked(std::string text) { return Outcome(Panicked{std::move(text)}); }
    static Outcome incomplete() { return Outcome(Incomplete{}); }

    [[nodiscard]] bool has_value() const noexcept { return std::holds_alternative<T>(v_); }
    [[nodiscard]] bool is_incomplete() const noexcept { return std::holds_alternative<Incomplete>(v_); }
    [[nodiscard]] T& value() noexcept { return std::get<T>(v_); }
    /// The error of an outcome that is one.
    [[nodiscard]] const SerError* error() const noexcept { return std::get_if<SerError>(&v_); }

    /// The value or the error of a complete outcome; a fatal error is
    /// raised again here.
    [[nodiscard]] std::expected<T, SerError> settle() && {
        if (auto* p = std::get_if<Panicked>(&v_)) resume_panic(std::move(p->text));
        if (auto* e = std::get_if<SerError>(&v_)) return std::unexpected(std::move(*e));
        if (is_incomplete()) panic("a decoding outcome was settled while incomplete");
        return std::move(std::get<T>(v_));
    }

private:
    explicit Outcome(Panicked p) : v_(std::move(p)) {}
    explicit Outcome(Incomplete i) : v_(i) {}

    std::variant<T, SerError, Panicked, Incomplete> v_;
};

/// The outcome of `convert()` (a std::expected<T, SerError>), a fatal error
/// it meets kept as the outcome.
template <class Convert>
auto converted(Convert&& convert) -> Outcome<typename std::invoke_result_t<Convert>::value_type> {
    using T = typename std::invoke_result_t<Convert>::value_type;
    try {
        return Outcome<T>(convert());
    } catch (const Panic& p) {
        return Outcome<T>::panicked(p.text());
    }
}

}  // namespace orvane::ser
