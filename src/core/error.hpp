// Expected failures.
//
// Every subsystem of the core reports what can go wrong in ordinary use as a
// value of one shape: a kind from the subsystem's own enum and the text the
// user reads, built once where the failure is found. The binding layer holds
// one table per subsystem from kind to exception class and raises the text
// unchanged. Broken invariants are not errors: they are panics (panic.hpp).
//
//     enum class ModelErrc : std::uint8_t { illegal_constraint_name, ..., count_ };
//     using ModelError = Error<ModelErrc>;
//     std::expected<Constraint, ModelError> create(...);
#pragma once

#include <string>
#include <utility>

namespace orvane {

template <class Kind>
struct Error {
    Kind kind;
    std::string text;  ///< the whole message, as the exception shows it

    friend bool operator==(const Error&, const Error&) = default;
};

/// Builds an Error on the failure path only.
template <class Kind>
[[nodiscard, gnu::cold]] Error<Kind> error(Kind kind, std::string text) {
    return Error<Kind>{kind, std::move(text)};
}

}  // namespace orvane
