#include "serialization/convert/blob_pieces.hpp"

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
#include "serialization/wire/field.hpp"
#include "serialization/wire/field_scanner.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/wire_type.hpp"

namespace orvane::ser {
namespace {

/// Follows the fields of a message as its bytes arrive, every field a record:
/// hands each record's number and length to `open`, its content in pieces to
/// `content` and its end to `close` (members of Visitor, each false to stop).
/// A field of another wire type, a key beyond 32 bits or a varint beyond ten
/// bytes stops it too; stopped, it takes nothing more.
template <class Visitor>
class RecordSplitter {
public:
    explicit RecordSplitter(Visitor& visitor) noexcept : visitor_(visitor) {}

    /// Takes the next bytes of the message; false once stopped.
    bool feed(ByteView piece) {
        while (ok_ && !piece.empty()) {
            if (stage_ == Stage::content) {
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, piece.size()));
                ok_ = visitor_.content(piece.first(take));
                piece = piece.subspan(take);
                remaining_ -= take;
                if (ok_ && remaining_ == 0) end_record();
                continue;
            }
            const std::uint8_t byte = piece.front();
            piece = piece.subspan(1);
            if (varint_bytes_ == wire::max_varint_size || (varint_bytes_ == 9 && byte > 1)) {
                ok_ = false;
                break;
            }
            varint_ |= std::uint64_t{byte & 0x7Fu} << (7 * varint_bytes_++);
            if ((byte & 0x80) == 0) whole_varint();
        }
        return ok_;
    }
    /// Whether the bytes taken end where a field ends.
    [[nodiscard]] bool at_field_end() const noexcept { return ok_ && stage_ == Stage::key && varint_bytes_ == 0; }

private:
    enum class Stage : std::uint8_t { key, length, content };

    void whole_varint() {
        const std::uint64_t value = std::exchange(varint_, 0);
        varint_bytes_ = 0;
        if (stage_ == Stage::key) {
            const auto record_type = std::to_underlying(wire::WireType::length_delimited);
            const bool record = value <= UINT32_MAX && (value & 7) == record_type;
            number_ = static_cast<std::uint32_t>(value >> 3);
            ok_ = record && number_ != 0;
            stage_ = Stage::length;
            return;
        }
        ok_ = visitor_.open(number_, value);
        remaining_ = value;
        stage_ = Stage::content;
        if (ok_ && remaining_ == 0) end_record();
    }
    void end_record() {
        ok_ = visitor_.close();
        stage_ = Stage::key;
    }

    Visitor& visitor_;
    Stage stage_ = Stage::key;
    std::uint64_t varint_ = 0;
    unsigned varint_bytes_ = 0;
    std::uint32_t number_ = 0;
    std::uint64_t remaining_ = 0;
    bool ok_ = true;
};

/// Appends the key and length of a record field, so that the fields kept
/// whole read as a message of their own.
void append_record_head(Bytes& out, std::uint32_t number, std::uint64_t length) {
    std::uint8_t head[2 * wire::max_varint_size];
    std::uint8_t* end = wire::write_varint(head, wire::make_key(number, wire::WireType::length_delimited));
    end = wire::write_varint(end, length);
    out.insert(out.end(), head, end);
}

/// A SerConstraints read in pieces: each left-hand side rebuilt (bound to
/// `env`) as soon as it is whole, the other lists kept to be read at the end.
class ConstraintsPieces {
public:
    explicit ConstraintsPieces(const EnvHandle& env) : env_(env), splitter_(*this) {}

    bool feed(ByteView piece) { return splitter_.feed(piece); }
    /// The collection, or nothing when the message did not read this way.
    std::optional<Constraints> finish() {
        if (!splitter_.at_field_end()) return std::nullopt;
        const auto rest = SerConstraintsView::decode(rest_);
        if (!rest) return std::nullopt;
        auto constraints = constraints_from_ser(std::move(lhsides_), *rest);
        if (!constraints) return std::nullopt;
        return std::move(*constraints);
    }

    bool open(std::uint32_t number, std::uint64_t length) {
        using F = ConstraintsField;
        field_ = number;
        if (number == std::to_underlying(F::lhsides)) {
            lhs_.clear();
            return !past_lhsides_;
        }
        if (number != std::to_underlying(F::rhsides) && number != std::to_underlying(F::comparators) &&
            number != std::to_underlying(F::names))
            return false;
        past_lhsides_ = true;
        append_record_head(rest_, number, length);
        return true;
    }
    bool content(ByteView piece) {
        Bytes& into = field_ == std::to_underlying(ConstraintsField::lhsides) ? lhs_ : rest_;
        into.insert(into.end(), piece.begin(), piece.end());
        return true;
    }
    bool close() {
        if (field_ != std::to_underlying(ConstraintsField::lhsides)) return true;
        auto lhs = decode_expression(lhs_, env_);
        if (!lhs) return false;
        lhsides_.push_back(std::move(*lhs));
        return true;
    }

private:
    const EnvHandle& env_;
    RecordSplitter<ConstraintsPieces> splitter_;
    std::uint32_t field_ = 0;
    bool past_lhsides_ = false;
    Bytes lhs_;   ///< the left-hand side being read
    Bytes rest_;  ///< the other fields, whole
    std::vector<ExpressionBox> lhsides_;
};

/// A SerModel read in pieces: the objective kept whole, the constraints
/// read as ConstraintsPieces, the other fields kept to be read at the end.
class ModelPieces {
public:
    ModelPieces() : handle_(EnvHandle::make(Environment(0))), splitter_(*this) {}

    bool feed(ByteView piece) { return splitter_.feed(piece); }
    /// The model, or nothing when the message did not read this way.
    std::optional<Model> finish() {
        if (!splitter_.at_field_end()) return std::nullopt;
        const auto rest = SerModelView::decode(rest_);
        if (!rest) return std::nullopt;
        auto model = model_from_parts(*rest, handle_, [&](Model& m) -> std::optional<SerError> {
            auto objective = decode_expression(objective_, handle_);
            if (!objective) return std::move(objective.error());
            m.objective = std::move(*objective);
            if (constraints_) m.constraints = std::move(*constraints_);
            return std::nullopt;
        });
        if (!model) return std::nullopt;
        return std::move(*model);
    }

    bool open(std::uint32_t number, std::uint64_t length) {
        using F = ModelField;
        field_ = number;
        if (number == std::to_underlying(F::objective)) return std::exchange(stage_, 1) < 1;
        if (number == std::to_underlying(F::constraints)) {
            if (std::exchange(stage_, 2) >= 2) return false;
            pieces_.emplace(handle_);
            return true;
        }
        if (number < std::to_underlying(F::environment) || number > std::to_underlying(F::sense)) return false;
        stage_ = 3;
        append_record_head(rest_, number, length);
        return true;
    }
    bool content(ByteView piece) {
        if (field_ == std::to_underlying(ModelField::constraints)) return pieces_->feed(piece);
        Bytes& into = field_ == std::to_underlying(ModelField::objective) ? objective_ : rest_;
        into.insert(into.end(), piece.begin(), piece.end());
        return true;
    }
    bool close() {
        if (field_ != std::to_underlying(ModelField::constraints)) return true;
        constraints_ = pieces_->finish();
        pieces_.reset();
        return constraints_.has_value();
    }

private:
    EnvHandle handle_;  ///< what the parts are bound to; the environment goes in at the end
    RecordSplitter<ModelPieces> splitter_;
    std::uint32_t field_ = 0;
    int stage_ = 0;  ///< 1 after the objective, 2 after the constraints, 3 after any other field
    Bytes objective_;
    Bytes rest_;
    std::optional<ConstraintsPieces> pieces_;
    std::optional<Constraints> constraints_;
};

/// The value that `Pieces` reads from the compressed payload of `blob`, or
/// nothing when the blob is not compressed or does not read that way.
template <class Pieces>
std::optional<decltype(std::declval<Pieces&>().finish())> read_in_pieces(ByteView blob, Pieces& pieces) {
    const Unwrapped outer = unwrap_versioned(blob);
    const auto layer = decode_compressed(outer.payload);
    if (!layer || !layer->compressed) return std::nullopt;
    try {
        ZstdReader zstd(layer->data);
        // What the scanner refuses, the whole way refuses at once.
        wire::FieldScanner scanner(zstd.stated_size());
        while (!zstd.done()) {
            const auto piece = zstd.next_piece();
            if (!piece || !scanner.feed(*piece) || !pieces.feed(*piece)) return std::nullopt;
            zstd.discard_output();
        }
        return pieces.finish();
    } catch (const Panic&) {
        return std::nullopt;  // the whole way gives it, or what comes before it
    }
}

}  // namespace

std::expected<Model, SerError> decode_model_blob(ByteView blob) {
    ModelPieces pieces;
    if (auto model = read_in_pieces(blob, pieces); model && *model) return std::move(**model);
    auto payload = unwrap_blob(blob, &message_failure<SerModelView>);
    if (!payload) return std::unexpected(std::move(payload.error()));
    return decode_model(payload->payload);
}

std::expected<Constraints, SerError> decode_constraints_blob(ByteView blob, const EnvHandle& env) {
    ConstraintsPieces pieces(env);
    if (auto constraints = read_in_pieces(blob, pieces); constraints && *constraints) return std::move(**constraints);
    auto payload = unwrap_blob(blob, &message_failure<SerConstraintsView>);
    if (!payload) return std::unexpected(std::move(payload.error()));
    return decode_constraints(payload->payload, env);
}

}  // namespace orvane::ser
