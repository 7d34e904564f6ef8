// The constraint collection message written straight from a collection, in
// pieces: each left-hand side through ExpressionMessageWriter, then the
// right-hand sides, the comparator codes and the names ("<NN>" for none).
// It is the one writer of the message; the model hash lists each left-hand
// side's higher-order terms canonically.
#pragma once

#include <cstdint>

#include "core/constraint/constraints.hpp"
#include "serialization/convert/expression_writer.hpp"

namespace orvane::ser {

class ConstraintsMessageWriter {
public:
    /// The message of `constraints`, which must outlive the writer and stay
    /// unchanged. O(stored terms).
    ConstraintsMessageWriter(const Constraints& constraints, TermOrder order);

    /// The size of the message in bytes. O(1).
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Writes the fields of the message through `w`. Each left-hand side is
    /// sized again as it is written, so nothing per constraint is kept.
    template <class W>
    void write(W& w) const;

private:
    const Constraints& constraints_;
    TermOrder order_;
    std::uint64_t size_ = 0;
};

}  // namespace orvane::ser
