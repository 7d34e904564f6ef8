/*
 * Throws AllocationFailure and names it with a static string, so what() allocates nothing.
 */
#include "core/util/allocation_failure.hpp"

namespace orvane {

const char* AllocationFailure::what() const noexcept { return "orvane::AllocationFailure"; }

void fail_allocation(std::size_t bytes, const char* purpose) { throw AllocationFailure(bytes, purpose); }

}  // namespace orvane
