// What the expression tests share: a small environment, shorthands and the
// terms of an expression as plain lists.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/collectors.hpp"
#include "core/expression/evaluate.hpp"
#include "core/expression/expression.hpp"
#include "core/expression/restore.hpp"

namespace expression_support {

using orvane::ComponentList;
using orvane::EnvHandle;
using orvane::Environment;
using orvane::Expression;
using orvane::VarId;
using orvane::VarRef;
using orvane::Vtype;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The tests use vars[i] and id(i) for the same variable, so they rely on ids being handed out from
// 0 in the order of creation.
struct Env {
    EnvHandle handle;
    std::vector<VarRef> vars;
};

/// An environment with one variable per type, named v0, v1, ...
inline Env make_env(std::span<const Vtype> types) {
    Env env{Environment::create(), {}};
    int n = 0;
    for (const Vtype t : types) {
        std::string name = "v";
        name += std::to_string(n++);
        auto v = orvane::add_variable(env.handle, name, t, std::nullopt);
        // Stopping here keeps vars complete: a skipped variable would shift every later position
        // against its type.
        if (!v) throw std::runtime_error("variable creation failed");
        env.vars.push_back(*v);
    }
    return env;
}

// Takes a braced list at the call site. The list's array lives until the end of the full call, so
// the span over it stays valid while the other overload reads it.
inline Env make_env(std::initializer_list<Vtype> types) { return make_env(std::span<const Vtype>(types.begin(), types.size())); }

inline VarId id(std::uint32_t i) { return VarId(i); }

// The argument v is a position in env.vars, and the id is taken from there.
inline Expression term(const Env& env, std::size_t v, double c) { return Expression::from_term(env.handle, env.vars[v].id, c); }

// For operations that are expected to succeed. An error becomes an exception, which ends the test
// before an absent expression is read.
inline Expression must(orvane::ExprResult<orvane::Expression> r) {
    if (!r) throw std::runtime_error("unexpected environment error");
    return std::move(*r);
}

// Reads active and inactive slots alike. The index must be below e.size(), because get_linear
// reports an error from there on.
inline double lin(const Expression& e, std::uint32_t i) { return e.get_linear(id(i)).value(); }

// Stricter than == for zeros and looser for NaN: 0.0 and -0.0 differ, while two NaNs match
// whatever their sign or payload.
inline bool bits_equal(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Term {
    std::vector<std::uint32_t> indices;
    double coef;
    // The order of the indices counts, so {0, 1} and {1, 0} are different terms. Expected lists
    // must use the order the expression reports.
    bool operator==(const Term& o) const { return indices == o.indices && bits_equal(coef, o.coef); }
};

// A constant appears as a term with an empty index list. The order of the list is kept, so
// comparing the result also checks the ordering.
inline std::vector<Term> listed(const ComponentList& list) {
    std::vector<Term> out;
    for (std::size_t k = 0; k < list.size(); ++k) {
        Term t{{}, list[k].coef};
        for (const VarId v : list[k].indices) t.indices.push_back(orvane::index_of(v));
        out.push_back(t);
    }
    return out;
}

// Nothing is sorted or filtered here: stored zeros and the order of the visit reach the comparison
// unchanged.
inline std::vector<Term> quadratic_terms(const Expression& e) {
    std::vector<Term> out;
    e.for_each_quadratic([&](VarId r, VarId k, double c) { out.push_back({{orvane::index_of(r), orvane::index_of(k)}, c}); });
    return out;
}

inline std::vector<Term> higher_order_terms(const Expression& e) {
    std::vector<Term> out;
    e.for_each_higher_order([&](std::span<const VarId> key, double c) {
        // The indices are copied into the term's own vector, so the result doesn't depend on the
        // span after the callback returns.
        Term t{{}, c};
        for (const VarId v : key) t.indices.push_back(orvane::index_of(v));
        out.push_back(t);
    });
    return out;
}

/// Everything observable of an expression, floats as bits. Every NaN is
/// written "nan": the sign of a NaN that arithmetic produces is left open by
/// IEEE 754 and follows the compiler's choice between a + (-b) and a - b.
inline std::string dump(const Expression& e) {
    std::string out;
    const auto bits = [&](double v) {
        if (std::isnan(v)) {
            out += "nan";
            return;
        }
        // Sixteen hex digits and the terminator need 17 bytes. For example, 1.0 is written as
        // 3ff0000000000000.
        char buf[24];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
        out += buf;
    };
    out += "offset ";
    bits(e.offset());
    out += " size " + std::to_string(e.size()) + " vars " + std::to_string(e.num_variables()) + "\nlinear";
    e.for_each_linear_slot([&](VarId id, double v, bool active) {
        out += ' ';
        out += std::to_string(orvane::index_of(id));
        // The mark keeps an active slot apart from an inactive one that holds the same value, such
        // as 0=... against 0~... for a zero.
        out += active ? '=' : '~';
        bits(v);
    });
    // A quadratic part can be present without entries, so its presence is written separately from
    // the pairs.
    out += e.has_quadratic() ? "\nquadratic" : "\nno quadratic";
    e.for_each_quadratic([&](VarId r, VarId k, double c) {
        out += ' ';
        out += std::to_string(orvane::index_of(r));
        out += ',';
        out += std::to_string(orvane::index_of(k));
        out += '=';
        bits(c);
    });
    out += e.has_higher_order() ? "\nhigher order" : "\nno higher order";
    e.for_each_higher_order([&](std::span<const VarId> key, double c) {
        out += " ";
        // The dot after each index keeps keys unambiguous: 1, 12 gives "1.12." and 11, 2 gives
        // "11.2.".
        for (const VarId id : key) out += std::to_string(orvane::index_of(id)) + ".";
        out += "=";
        bits(c);
    });
    return out;
}

}  // namespace expression_support
