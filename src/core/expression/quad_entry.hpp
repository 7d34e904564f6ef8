// One stored quadratic entry of an expression's row.
#pragma once

#include "core/variable/varid.hpp"

namespace orvane {

/// The neighbour and the coefficient of one entry of a quadratic row.
struct QuadEntry {
    VarId neighbour;
    double coef;
};

}  // namespace orvane
