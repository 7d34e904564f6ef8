#include "transformations/binary_spin_rewrite.hpp"

#include "core/panic.hpp"

namespace orvane {

Expression exchange_one_by_one(const Expression& e, std::span<const Exchange> exchanges, ExchangeLink link) {
    Expression out = e;
    for (const Exchange& x : exchanges) {
        const Expression replacement =
            Expression::from_term_with_offset(e.env(), x.replacement, link.coef, link.constant);
        auto next = Expression::substitute(out, VarRef{e.env(), x.target}, replacement);
        if (!next) panic("variable exchange: the expression left its environment");
        out = std::move(*next);
    }
    return out;
}

std::optional<Expression> exchange_directly(const Expression&, std::span<const Exchange>, ExchangeLink) {
    return std::nullopt;
}

Expression exchange_variables(const Expression& e, std::span<const Exchange> exchanges, ExchangeLink link) {
    if (auto direct = exchange_directly(e, exchanges, link)) return std::move(*direct);
    return exchange_one_by_one(e, exchanges, link);
}

}  // namespace orvane
