// The model message written straight from a model, in pieces: the objective
// and the constraints through their message writers, the environment's
// message (encoded beforehand, under the environment's lock), the name and
// the sense text. Blobs write SerModel this way; the model hash writes its
// ModelHashMessage, which has the same fields with the higher-order terms in
// canonical order and the hash's own environment bytes.
#pragma once

#include <cstdint>

#include "core/model/model.hpp"
#include "serialization/bytes.hpp"
#include "serialization/convert/constraints_writer.hpp"
#include "serialization/convert/expression_writer.hpp"

namespace orvane::ser {

class ModelMessageWriter {
public:
    /// The message of `model` (whose lock the caller holds) with `environment`
    /// as its environment field; both must outlive the writer. O(stored terms).
    ModelMessageWriter(const Model& model, TermOrder order, ByteView environment);

    /// The size of the message in bytes. O(1).
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Writes the fields of the message through `w`.
    template <class W>
    void write(W& w) const;

private:
    const Model& model_;
    ExpressionMessageWriter objective_;
    ConstraintsMessageWriter constraints_;
    ByteView environment_;
    std::uint64_t size_ = 0;
};

}  // namespace orvane::ser
