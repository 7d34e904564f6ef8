// The direction of optimisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

enum class Sense : std::uint8_t {
    Min = 0,
    Max = 1,
};

/// "Minimize" or "Maximize".
constexpr std::string_view sense_text(Sense s) noexcept { return s == Sense::Max ? "Maximize" : "Minimize"; }
/// "Min" or "Max".
constexpr std::string_view sense_name(Sense s) noexcept { return s == Sense::Max ? "Max" : "Min"; }

/// The other sense.
constexpr Sense opposite(Sense s) noexcept { return s == Sense::Max ? Sense::Min : Sense::Max; }

/// Reads "Minimize"/"Min" and "Maximize"/"Max"; anything else is nothing.
constexpr std::optional<Sense> parse_sense(std::string_view text) noexcept {
    if (text == "Minimize" || text == "Min") return Sense::Min;
    if (text == "Maximize" || text == "Max") return Sense::Max;
    return std::nullopt;
}

}  // namespace orvane
