// The expression message written straight from an expression, in pieces.
//
// The message lays the sparse expression out densely (one linear value and
// one active flag per slot below its size), so its size grows with the
// slots while the expression's own grows with its terms. ExpressionMessageWriter
// works the size out from the terms alone and writes the dense fields as
// runs of zero bytes between the stored values, so that no dense array is
// ever built: it writes into any sink, a buffer of the exact size or a
// stream that a compressor or the model hash takes in pieces. The bytes are
// those of expression_to_ser(e).encode(), the higher-order terms listed in
// insertion order for blobs or by their index lists for the model hash.
#pragma once

#include <cstdint>
#include <vector>

#include "core/expression/expression_fwd.hpp"

namespace orvane::ser {

/// The order in which the higher-order terms of an expression are listed.
enum class TermOrder : std::uint8_t {
    stored,     ///< insertion order: blobs
    canonical,  ///< ascending index lists: the model hash
};

class ExpressionMessageWriter {
public:
    /// The message of `e`, which must outlive the writer and stay unchanged.
    /// A count beyond 32 bits (active variables, rows, row length, terms,
    /// term length) is a fatal error. O(stored terms).
    ExpressionMessageWriter(const Expression& e, TermOrder order);

    /// The size of the message in bytes. O(1).
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Writes the fields of the message through `w` (a wire::FieldWriter).
    /// O(size of the message) in bytes written, O(stored terms) in work
    /// beyond that; with a sizing writer O(stored terms).
    template <class W>
    void write(W& w) const;

private:
    const Expression& e_;
    std::uint32_t num_variables_ = 0;
    std::uint32_t quad_size_ = 0;
    std::uint64_t slots_ = 0;
    std::uint64_t row_bytes_ = 0;        ///< field 6: the rows that hold entries
    std::uint64_t neighbour_bytes_ = 0;  ///< field 7
    std::uint64_t entries_ = 0;          ///< entries in all (field 8 holds 8 bytes each)
    std::uint64_t length_bytes_ = 0;     ///< field 9
    std::uint32_t ho_size_ = 0;
    std::vector<double> ho_values_;
    std::vector<std::uint32_t> ho_indices_;
    std::vector<std::uint32_t> ho_lens_;
    std::uint64_t size_ = 0;
};

}  // namespace orvane::ser
