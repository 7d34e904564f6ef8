// The expression message written straight from an expression, in pieces.
//
// The message lays the sparse expression out densely (one linear value and
// one active flag per slot below its size), so its size grows with the
// slots while the expression's own grows with its terms. ExpressionMessageWriter
// takes the terms once, in the order the message lists them (in lists about
// as large as the expression), works the size out from them and writes the
// dense fields as runs of equal bytes between the stored values, so that no
// dense array is ever built: it writes into any sink, a buffer of the exact size or a
// stream that a compressor or the model hash takes in pieces. It is the one
// writer of the message: the higher-order terms listed in insertion order
// for blobs or by their index lists for the model hash.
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

/// Reorders the higher-order terms given as their coefficients, flattened
/// indices and index counts (together) by their index lists,
/// lexicographically, so the order depends on the terms alone. Lists that
/// disagree (counts not matching the indices) are a fatal error. O(t log t · k)
/// for t terms of k indices.
void canonicalize_higher_order(std::vector<double>& values, std::vector<std::uint32_t>& indices,
                               std::vector<std::uint32_t>& lens);

class ExpressionMessageWriter {
public:
    /// The message of `e`, taken now. A count beyond 32 bits (active variables, rows, row length, terms,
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
    /// Active slots [start, start + count) whose values lie at `first` in active_values_.
    struct ActiveRun {
        std::uint32_t start;
        std::uint32_t count;
        std::size_t first;
    };
    /// Inactive slots [start, end) of one value other than +0.0.
    struct ValuedStretch {
        std::uint64_t start;
        std::uint64_t end;
        double value;
    };

    /// Writes the linear values of the slots [from, to), all inactive.
    template <class Sink>
    void write_inactive(Sink& sink, std::uint64_t from, std::uint64_t to, std::size_t& stretch) const;

    double offset_ = 0.0;
    std::uint32_t num_variables_ = 0;
    std::uint32_t quad_size_ = 0;
    std::uint64_t slots_ = 0;
    std::vector<ActiveRun> active_runs_;
    std::vector<double> active_values_;
    std::vector<ValuedStretch> valued_;  ///< ascending
    std::vector<std::uint32_t> rows_;        ///< field 6: the rows that hold entries
    std::vector<std::uint32_t> row_lengths_; ///< field 9
    std::vector<std::uint32_t> neighbours_;  ///< field 7
    std::vector<double> coefficients_;       ///< field 8
    std::uint32_t ho_size_ = 0;
    std::vector<double> ho_values_;
    std::vector<std::uint32_t> ho_indices_;
    std::vector<std::uint32_t> ho_lens_;
    // The bytes of the varints of the lists above, counted once for every
    // pass that writes them.
    std::uint64_t rows_length_ = 0;
    std::uint64_t neighbours_length_ = 0;
    std::uint64_t row_lengths_length_ = 0;
    std::uint64_t ho_indices_length_ = 0;
    std::uint64_t ho_lens_length_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace orvane::ser
