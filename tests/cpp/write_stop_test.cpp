// Writers told to stop: a stop at any check ends the write by return value
// with `interrupted`, the sink takes nothing after it, and a write that is
// never stopped gives the bytes of one that never asks.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing.hpp"
#include "interrupt_support.hpp"
#include "payload_support.hpp"
#include "serialization/bytes.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/wire/writer.hpp"

namespace {

namespace ser = orvane::ser;
namespace wire = orvane::ser::wire;
using ser::Bytes;
using ser::ByteView;
using interrupt_support::StopAtAsk;

enum class LongField : std::uint32_t { reals = 1, ints = 2, names = 3, zeros = 4 };
constexpr wire::MessageSpec<LongField, 4> long_spec{"Long", {{
    {LongField::reals, "reals", wire::FieldKind::packed},
    {LongField::ints, "ints", wire::FieldKind::packed},
    {LongField::names, "names", wire::FieldKind::records},
    {LongField::zeros, "zeros", wire::FieldKind::packed},
}}};
constexpr const auto& message_spec(LongField) noexcept { return long_spec; }

/// A message of some megabytes in every kind of write that a sink takes:
/// copies, runs of varints, records one by one and runs of equal bytes.
class LongMessage {
public:
    LongMessage() {
        std::mt19937_64 rng(5);
        for (int i = 0; i < 300'000; ++i) reals_.push_back(static_cast<double>(rng() % 100'000) / 7.0);
        for (int i = 0; i < 200'000; ++i) ints_.push_back(static_cast<std::int64_t>(rng() % 4001) - 2000);
        for (int i = 0; i < 20'000; ++i) names_.push_back("x" + std::to_string(i));
        size_ = wire::message_size(*this);
    }
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    template <class W>
    void write(W& w) const {
        w.packed_double(LongField::reals, reals_);
        w.packed_int64(LongField::ints, ints_);
        w.repeated_string(LongField::names, names_);
        w.packed_record(LongField::zeros, kZeros, [](auto& sink) { sink.fill(0, kZeros); });
    }

private:
    static constexpr std::uint64_t kZeros = std::uint64_t{1} << 20;
    std::vector<double> reals_;
    std::vector<std::int64_t> ints_;
    std::vector<std::string> names_;
    std::uint64_t size_ = 0;
};

/// Room that the blob writer asks for, filled with 0xEE before it writes.
struct Room final : ser::BlobOutput {
    std::span<std::uint8_t> room(std::size_t size) override {
        bytes.assign(size, 0xEE);
        return bytes;
    }
    Bytes bytes;
};

constexpr bool is_interrupted(const std::expected<void, ser::SerError>& r) {
    return !r && r.error().kind == ser::SerErrc::interrupted;
}

}  // namespace

TEST_CASE("writers told to stop return interrupted at each check and take nothing after it") {
    const LongMessage message;
    // Asks about every kBytesBetweenStopChecks bytes, the last ones too.
    const auto least_checks = static_cast<int>(message.size() / wire::kBytesBetweenStopChecks) - 1;

    SUBCASE("the stream of a message, as the model hash takes it") {
        Bytes all;
        const auto whole = ser::stream_message(
            message, [&](ByteView piece) { all.insert(all.end(), piece.begin(), piece.end()); }, nullptr,
            wire::OnInterrupt::stop);
        REQUIRE(whole.has_value());
        CHECK(all == payload_support::message_bytes(message));
        for (int passed = 0;; ++passed) {
            Bytes taken;
            std::size_t at_stop = SIZE_MAX;
            const auto note = [&] { at_stop = taken.size(); };
            const StopAtAsk stop(passed, note);
            const auto r = ser::stream_message(
                message, [&](ByteView piece) { taken.insert(taken.end(), piece.begin(), piece.end()); }, nullptr,
                wire::OnInterrupt::stop);
            if (r) {
                CHECK(taken == all);
                CHECK(passed >= least_checks);
                break;
            }
            CHECK(is_interrupted(r));
            CHECK_EQ(taken.size(), at_stop);
            CHECK(std::equal(taken.begin(), taken.end(), all.begin()));
        }
    }

    SUBCASE("blobs: stored, compressed whole and compressed in pieces") {
        for (const auto& [compress, whole_up_to] :
             {std::pair{false, std::uint64_t{0}}, std::pair{true, ser::max_payload_size},
              std::pair{true, std::uint64_t{0}}}) {
            CAPTURE(compress);
            CAPTURE(whole_up_to);
            Room reference;
            REQUIRE(ser::write_message_blob(message, 0, compress, 3, reference, nullptr, whole_up_to).has_value());
            CHECK(ser::unwrap_blob(reference.bytes)->payload.size() == message.size());
            const auto nothing = [] {};
            for (int passed = 0;; ++passed) {
                Room out;
                const StopAtAsk stop(passed, nothing);
                const auto r = ser::write_message_blob(message, 0, compress, 3, out, nullptr, whole_up_to);
                if (r) {
                    CHECK(out.bytes == reference.bytes);
                    CHECK(passed >= least_checks);
                    break;
                }
                CHECK(is_interrupted(r));
                if (compress) {
                    CHECK(out.bytes.empty());  // no room is asked for a stopped payload
                    continue;
                }
                // A stored blob is written in place: what was written before
                // the stop, the few bytes that a varint may write past its end,
                // then the room as it was given.
                const auto first_unwritten =
                    std::mismatch(out.bytes.begin(), out.bytes.end(), reference.bytes.begin()).first;
                REQUIRE(out.bytes.end() - first_unwritten > 16);
                CHECK(std::all_of(first_unwritten + 16, out.bytes.end(), [](std::uint8_t b) { return b == 0xEE; }));
            }
        }
    }
}
