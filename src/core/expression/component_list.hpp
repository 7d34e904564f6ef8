// A flat list of expression terms: each an index list and a coefficient.
//
// Used for the component listing (the constant has no index, a linear term
// one, a quadratic entry two: row first, a higher-order term its key) and for
// the higher-order listing. All index lists share one array, so a listing of
// n terms costs three allocations, not n.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/panic.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

/// One term of a listing: its variable indices and its coefficient.
struct Component {
    std::span<const VarId> indices;
    double coef;
};

class ComponentList {
public:
    [[nodiscard]] std::size_t size() const noexcept { return coefs_.size(); }
    [[nodiscard]] bool empty() const noexcept { return coefs_.empty(); }
    /// Term k; out of range is a fatal error.
    [[nodiscard]] Component operator[](std::size_t k) const {
        if (k >= coefs_.size()) [[unlikely]] panic_index("component", k, coefs_.size());
        const std::size_t start = k == 0 ? 0 : ends_[k - 1];
        return {std::span<const VarId>(indices_).subspan(start, ends_[k] - start), coefs_[k]};
    }

    /// Appends a term.
    void push(std::span<const VarId> indices, double coef) {
        indices_.insert(indices_.end(), indices.begin(), indices.end());
        ends_.push_back(indices_.size());
        coefs_.push_back(coef);
    }
    void reserve(std::size_t terms) {
        ends_.reserve(terms);
        coefs_.reserve(terms);
    }

private:
    std::vector<VarId> indices_;
    std::vector<std::size_t> ends_;  ///< end of term k's indices in indices_
    std::vector<double> coefs_;
};

}  // namespace orvane
