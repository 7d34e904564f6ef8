// The storage of an expression: what Expression's pointer holds. Only the
// expression code includes this header; everyone else sees expression.hpp.
#pragma once

#include <optional>

#include "core/expression/expression.hpp"
#include "core/expression/higher_order_part.hpp"
#include "core/expression/linear_part.hpp"
#include "core/expression/detail/quadratic_part.hpp"
#include "core/util/boxed.hpp"

namespace orvane::expression_detail {

/// The three parts of an expression; "optional" is visible (see expression.hpp).
struct Parts {
    LinearPart linear;
    Boxed<QuadraticPart> quadratic;  ///< boxed: most expressions hold none, and a part is large
    Boxed<HigherOrderPart> higher_order;
};

/// The parts of an expression that holds no term.
[[nodiscard]] inline const Parts& no_parts() noexcept {
    static const Parts none;
    return none;
}

}  // namespace orvane::expression_detail

namespace orvane {

inline const expression_detail::Parts& Expression::parts() const noexcept {
    return parts_ ? *parts_ : expression_detail::no_parts();
}
inline expression_detail::Parts& Expression::parts() {
    return parts_.write();
}
inline const expression_detail::LinearPart& Expression::lin() const noexcept { return parts().linear; }
inline expression_detail::LinearPart& Expression::lin() { return parts().linear; }
inline const Boxed<expression_detail::QuadraticPart>& Expression::quad() const noexcept {
    return parts().quadratic;
}
inline Boxed<expression_detail::QuadraticPart>& Expression::quad() { return parts().quadratic; }
inline const Boxed<expression_detail::HigherOrderPart>& Expression::ho() const noexcept {
    return parts().higher_order;
}
inline Boxed<expression_detail::HigherOrderPart>& Expression::ho() { return parts().higher_order; }

}  // namespace orvane
