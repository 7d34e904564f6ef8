// Helpers shared by the tests of the LP expression language.
#pragma once

#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/text/float_text.hpp"
#include "translator/lp/lp_expr_tree.hpp"
#include "translator/lp/lp_fold.hpp"
#include "translator/lp/lp_parser.hpp"

namespace lp_test {

/// The tree under `id` as "Add(Mul(3, x), y)", numbers in plain float text.
inline std::string shape(const orvane::LpExprTree& t, orvane::LpNodeId id) {
    using orvane::LpNodeKind;
    switch (t.kind(id)) {
        case LpNodeKind::Number: return orvane::text::plain_float(t.value(id));
        case LpNodeKind::Variable: return std::string(t.name(id));
        default:
            return std::string(orvane::lp_node_kind_name(t.kind(id))) + "(" + shape(t, t.left(id)) + ", " +
                   shape(t, t.right(id)) + ")";
    }
}

inline std::string shape(const orvane::LpExprTree& t) { return shape(t, t.root()); }

/// The parsed tree of `text`; a parse failure throws with its message.
inline orvane::LpExprTree parsed(std::string_view text) {
    auto tree = orvane::parse_lp_expression(text);
    if (!tree) throw std::runtime_error("parse failed: " + tree.error().text);
    return std::move(*tree);
}

/// The parsed and folded tree of `text`.
inline orvane::LpExprTree folded(std::string_view text) { return orvane::fold_lp_node(parsed(text)); }

/// Runs `f` on a new thread whose stack is `bytes` long and waits for it.
inline void on_small_stack(std::size_t bytes, const std::function<void()>& f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const int started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f));
    pthread_attr_destroy(&attr);
    if (started != 0) throw std::runtime_error("pthread_create failed");
    pthread_join(thread, nullptr);
}

}  // namespace lp_test
