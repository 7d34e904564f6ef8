#include "serialization/convert/blob_pieces.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "serialization/compression.hpp"
#include "serialization/convert/constraints.hpp"
#include "serialization/convert/expression.hpp"
#include "serialization/convert/model.hpp"
#include "serialization/envelope.hpp"
#include "serialization/messages/constraints_message.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/messages/stream_layouts.hpp"
#include "serialization/stream_filter.hpp"

namespace orvane::ser {
namespace {

/// An estimate of what a rebuilt expression takes beside its terms.
constexpr std::uint64_t rebuilt_cost = 256;
/// What rebuilt left-hand sides may take beyond four times their records.
constexpr std::uint64_t rebuilt_margin = std::uint64_t{16} << 20;

/// The left-hand sides of a collection, each rebuilt (bound to `env`) as its
/// record ends. Which of them the collection uses shows only at its end,
/// when the other lists are counted. So records that would rebuild into
/// more than a small multiple of their own size (many tiny ones) are only
/// counted past a margin, and when the collection turns out to use them
/// a second pass rebuilds the ones it uses.
class LeftHandSides {
public:
    explicit LeftHandSides(const EnvHandle& env) : env_(env) {}

    /// Takes the next record of the pass: refused when it does not read.
    Taken take(ByteView record) {
        const std::uint64_t index = seen_++;
        if (index < lhsides_.size()) return Taken::held;  // rebuilt before
        if (index >= limit_) return Taken::counted;
        record_bytes_ += 2 + record.size();
        if (!exact_ && (index + 1) * rebuilt_cost > rebuilt_margin + 4 * record_bytes_) {
            limit_ = index;
            return Taken::counted;
        }
        auto lhs = decode_expression(record, env_);
        if (!lhs) return Taken::refused;
        lhsides_.push_back(std::move(*lhs));
        return Taken::held;
    }
    /// The collection of `rest`, the constraints message without its
    /// left-hand sides; nothing when it does not read, or when it uses
    /// more left-hand sides than were rebuilt (again() then says so).
    [[nodiscard]] std::optional<Constraints> collection(ByteView rest) {
        const auto lists = SerConstraintsView::decode(rest, seen_);
        if (!lists) return std::nullopt;
        const std::size_t used = std::min({seen_, lists->rhsides.size(), lists->comparators.size(),
                                           lists->names.size()});
        if (used > lhsides_.size()) {
            limit_ = used;
            exact_ = true;
            return std::nullopt;
        }
        auto constraints = constraints_from_ser(std::move(lhsides_), *lists);
        if (!constraints) return std::nullopt;
        return std::move(*constraints);
    }
    /// Whether another pass is to rebuild the left-hand sides the collection uses; starts it.
    [[nodiscard]] bool again() noexcept {
        if (!exact_ || lhsides_.size() >= limit_ || seen_ == 0) return false;
        restart();
        return true;
    }
    /// Starts another pass (the records rebuilt before are kept).
    void restart() noexcept { seen_ = 0; }

private:
    const EnvHandle& env_;
    std::vector<ExpressionBox> lhsides_;
    std::uint64_t seen_ = 0;           ///< records of this pass so far
    std::uint64_t record_bytes_ = 0;   ///< bytes of the records rebuilt, keys and lengths included
    std::uint64_t limit_ = UINT64_MAX; ///< records past this one are counted only
    bool exact_ = false;               ///< the limit is the count the collection uses
};

/// What `finish` makes of the payload of the compressed `blob` that the
/// filter of `layout` keeps, its left-hand sides taken out into `lhsides`
/// as they end (in a second pass when they must); nothing when the blob is
/// not compressed or does not read this way (the whole way then gives the
/// outcome).
template <class Finish>
auto read_in_pieces(ByteView blob, const StreamLayout& layout, LeftHandSides& lhsides, Finish&& finish)
    -> decltype(finish(ByteView())) {
    const Unwrapped outer = unwrap_versioned(blob);
    const auto layer = decode_compressed(outer.payload);
    if (!layer || !layer->compressed) return std::nullopt;
    try {
        const auto take = [&](ByteView record) { return lhsides.take(record); };
        const TakenRecords taken{&constraints_layout(), std::to_underlying(ConstraintsField::lhsides), take};
        std::vector<ListLimits> limits;
        for (;;) {
            ZstdReader zstd(layer->data);
            StreamFilter filter(layout, zstd.stated_size(), &taken, limits);
            while (!zstd.done()) {
                const std::size_t from = zstd.output().size();
                if (!zstd.next_piece()) return std::nullopt;
                zstd.keep(filter.feed(zstd.output(), from));
                if (filter.stopped()) return std::nullopt;
            }
            if (filter.finish()) return std::nullopt;
            if (!filter.shortfalls().empty()) {
                // Lists left out that the message uses: again, holding them as far as it does.
                std::vector<ListLimits> used = filter.shortfalls();
                limits = std::move(used);
                lhsides.restart();
                continue;
            }
            auto value = finish(std::as_const(zstd).output());
            if (value || !lhsides.again()) return value;
        }
    } catch (const Panic&) {
        return std::nullopt;  // the whole way gives it, or what comes before it
    }
}

}  // namespace

std::expected<Model, SerError> decode_model_blob(ByteView blob) {
    const EnvHandle handle = EnvHandle::make(Environment(0));
    LeftHandSides lhsides(handle);
    auto model = read_in_pieces(blob, model_layout(), lhsides, [&](ByteView kept) -> std::optional<Model> {
        const auto rest = SerModelView::decode(kept);
        if (!rest) return std::nullopt;
        auto constraints = lhsides.collection(rest->constraints);
        if (!constraints) return std::nullopt;
        auto read = model_from_parts(*rest, handle, [&](Model& m) -> std::optional<SerError> {
            auto objective = decode_expression(rest->objective, handle);
            if (!objective) return std::move(objective.error());
            m.objective = std::move(*objective);
            m.constraints = std::move(*constraints);
            return std::nullopt;
        });
        if (!read) return std::nullopt;
        return std::move(*read);
    });
    if (model) return std::move(*model);
    static constexpr MessageCheck check = message_check<SerModelView, &model_layout>;
    auto payload = unwrap_blob(blob, &check);
    if (!payload) return std::unexpected(std::move(payload.error()));
    return decode_model(payload->payload);
}

std::expected<Constraints, SerError> decode_constraints_blob(ByteView blob, const EnvHandle& env) {
    LeftHandSides lhsides(env);
    auto constraints = read_in_pieces(blob, constraints_layout(), lhsides,
                                      [&](ByteView kept) { return lhsides.collection(kept); });
    if (constraints) return std::move(*constraints);
    static constexpr MessageCheck check = message_check<SerConstraintsView, &constraints_layout>;
    auto payload = unwrap_blob(blob, &check);
    if (!payload) return std::unexpected(std::move(payload.error()));
    return decode_constraints(payload->payload, env);
}

}  // namespace orvane::ser
