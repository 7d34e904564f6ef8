#include "transformations/binary_spin_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/text/debug_string.hpp"
#include "core/util/sqids.hpp"
#include "core/util/text_hash.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/binary_spin_rewrite.hpp"

namespace orvane {
namespace {

constexpr std::string_view kName = "binary-spin";

}  // namespace

void BinarySpinPass::append_debug(std::string& out) const {
    out += "BinarySpinPass { vtype: ";
    out += vtype_name(vtype_);
    out += ", prefix: ";
    if (prefix_) {
        out += "Some(";
        text::append_debug_string(out, *prefix_);
        out += ')';
    } else {
        out += "None";
    }
    out += " }";
}

AnyPass BinarySpinPass::to_any_pass() const { return AnyPass{any_pass::BinarySpin{vtype_, prefix_}}; }

std::string BinarySpinPass::name() const { return std::string(kName); }

std::vector<std::string> BinarySpinPass::requirements() const { return {}; }

std::unique_ptr<TransformationPass> BinarySpinPass::clone() const {
    return std::make_unique<BinarySpinPass>(vtype_, prefix_);
}

std::vector<std::string> BinarySpinPass::invalidates() const { return {}; }

std::expected<TransformationOutcome, TransformationPassError> BinarySpinPass::run(Model model,
                                                                                  const AnalysisCache&) const {
    auto made = BinarySpinInfo::for_target(vtype_);
    if (!made) return std::unexpected(error(std::move(made.error().text)));
    BinarySpinInfo info = std::move(*made);
    const std::string prefix = prefix_.value_or(vtype_ == Vtype::Binary ? "x" : "s");

    // The live variables of the old type in id order with their new names,
    // decided against the environment before anything is added (one read
    // lock). Nothing changes the environment until the exchange below,
    // which adds each new variable right before its old one leaves: these
    // ids are the ones the old names have all along.
    std::vector<VarId> old_ids;
    NamePairs plain;  // (old name, prefix_old name)
    std::vector<std::string_view> new_names;
    std::vector<std::optional<VarId>> taken;  // by pair, when some live name starts with prefix_
    std::vector<std::uint64_t> new_hashes;  // of new_names while no name is taken
    {
        const auto env = model.environment.read();
        old_ids.reserve(env->varcount());
        // The texts take about twice the names' length: growing them one
        // doubling after the other would copy them over and over.
        std::size_t sampled = 0, sampled_bytes = 0;
        for (std::size_t i = 0; i < env->slot_count() && sampled < 64; ++i) {
            if (env->is_free(i)) continue;
            ++sampled;
            sampled_bytes += env->slot(i).name.size();
        }
        const std::size_t average = sampled == 0 ? 0 : (sampled_bytes + sampled - 1) / sampled;
        plain.reserve(env->varcount(), env->varcount() * (2 * average + prefix.size() + 2));
        const std::string new_prefix = prefix + '_';
        std::string new_name = new_prefix;
        bool prefix_seen = false;  // a new name can be taken only by a name of that prefix
        env->for_each_live([&](std::size_t i, const VariableRecord& r) {
            prefix_seen = prefix_seen || r.name.starts_with(new_prefix);
            if (r.vtype != info.old_vtype) return;
            old_ids.push_back(varid_from_index(i));
            new_name.resize(new_prefix.size());
            new_name += r.name;
            plain.push(r.name, new_name);
        });
        new_names.reserve(plain.size());
        for (const auto& [old_name, name] : plain) new_names.push_back(name);
        if (prefix_seen) taken = env->find_each(new_names, &new_hashes);
    }
    const bool none_taken =
        std::none_of(taken.begin(), taken.end(), [](const std::optional<VarId>& t) { return t.has_value(); });
    if (none_taken) {
        info.map = std::move(plain);
    } else {
        // A taken name gets "_" and the Sqids text of its old variable's id.
        new_hashes.clear();
        info.map.reserve(plain.size(), 0);
        std::string suffixed;
        for (std::size_t k = 0; k < plain.size(); ++k) {
            const auto [old_name, name] = plain[k];
            if (!taken[k]) {
                info.map.push(old_name, name);
                continue;
            }
            auto suffix = sqids_encode(std::uint64_t{index_of(old_ids[k])});
            if (!suffix) return std::unexpected(error(std::string(sqids_error_text(suffix.error()))));
            suffixed.assign(name);
            suffixed += '_';
            suffixed += *suffix;
            info.map.push(old_name, suffixed);
        }
    }
    if (info.map.empty()) return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidNothing};
    for (std::size_t k = 0; k < new_names.size(); ++k) new_names[k] = info.map[k].second;

    // The expressions are rewritten afterwards, all exchanges at once.
    auto new_ids = model.environment.write()->exchange(old_ids, new_names, info.new_vtype, new_hashes, none_taken);
    if (!new_ids) return std::unexpected(error(std::move(new_ids.error().text)));
    std::vector<Exchange> exchanges(old_ids.size());
    for (std::size_t k = 0; k < old_ids.size(); ++k) exchanges[k] = Exchange{old_ids[k], (*new_ids)[k]};
    const ExchangeLink link = info.new_vtype == Vtype::Spin ? ExchangeLink{-0.5, 0.5} : ExchangeLink{-2.0, 1.0};
    VariableExchange exchange(std::move(exchanges), link, model.environment.read()->slot_count());
    exchange.apply_to(model);
    return TransformationOutcome{std::move(model), AnalysisValue(std::move(info)), ActionType::DidTransform};
}

namespace {

/// The values of a spin column as binaries: (1 - s) as an unsigned byte, halved.
ColElement<std::uint8_t> to_binary(const ColElement<std::int8_t>& spins) {
    ColElement<std::uint8_t> out{spins.varid, UninitVector<std::uint8_t>(spins.data.size())};
    for (std::size_t r = 0; r < spins.data.size(); ++r)
        out.data[r] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(1 - spins.data[r]) >> 1);
    return out;
}

/// The values of a binary column as spins: 1 - 2b in 8-bit arithmetic.
ColElement<std::int8_t> to_spin(const ColElement<std::uint8_t>& binaries) {
    ColElement<std::int8_t> out{binaries.varid, UninitVector<std::int8_t>(binaries.data.size())};
    for (std::size_t r = 0; r < binaries.data.size(); ++r)
        out.data[r] = static_cast<std::int8_t>(static_cast<std::uint8_t>(1u - 2u * binaries.data[r]));
    return out;
}

}  // namespace

Solution BinarySpinPass::backwards(Solution solution, const AnalysisCache& cache) const {
    const BinarySpinInfo* info = cache.binary_spin_info();
    if (info == nullptr || info->map.empty()) return solution;
    std::unordered_map<std::string_view, std::string_view, TextHash, std::equal_to<>> old_names;
    old_names.reserve(info->map.size());
    for (const auto& [old_name, new_name] : info->map) old_names.emplace(new_name, old_name);

    const std::size_t columns = std::min(solution.variable_names.size(), solution.samples.size());
    for (std::size_t i = 0; i < columns; ++i) {
        const auto found = old_names.find(std::string_view(solution.variable_names[i]));
        if (found == old_names.end()) continue;
        SampleColumn& column = solution.samples[i];
        if (info->old_vtype == Vtype::Binary && column.vtype() == Vtype::Spin)
            column = SampleColumn(to_binary(std::get<ColElement<std::int8_t>>(column.storage())));
        else if (info->old_vtype == Vtype::Spin && column.vtype() == Vtype::Binary)
            column = SampleColumn(to_spin(std::get<ColElement<std::uint8_t>>(column.storage())));
        else
            continue;
        solution.variable_names[i] = std::string(found->second);
    }
    return solution;
}

}  // namespace orvane
