// A vector whose first N elements live inside the object: Boost.Container's
// small_vector. GCC 12 reports false bounds warnings inside its copy code
// once inlined (PR 105545 and kin), hence the pragmas around the include.
#pragma once

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wrestrict"
#include <boost/container/options.hpp>
#include <boost/container/small_vector.hpp>
#pragma GCC diagnostic pop

namespace orvane {

/// Past the inline elements the capacity doubles, as std::vector's does
/// (Boost's default grows by 60%, which reallocates a short vector at
/// nearly every insertion).
template <class T, std::size_t N>
using SmallVector = boost::container::small_vector<
    T, N, void, boost::container::small_vector_options_t<boost::container::growth_factor<boost::container::growth_factor_100>>>;

}  // namespace orvane
