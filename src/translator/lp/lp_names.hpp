// The names an LP file can hold: every name the writer writes must come
// back from the LP readers users hand our files to (ours, SCIP's and
// HiGHS's) as the name written, or the writer refuses the model.
//
// Variable names (an ASCII letter, then ASCII letters, digits, "_" and ","):
//   - not a word that LP readers take for a keyword or a number, in any
//     letter case: the keywords of one word of letters that kLpHeaders,
//     kLpEnd and kLpOtherReadersHeaders hold, and kLpNumberWords
//     (lp_keyword.hpp); SCIP takes these anywhere in a line, HiGHS at its
//     start (where the writer puts the names of bounds lines and type lists);
//   - not, in a Binaries or Generals list, the second word of a keyword of
//     two right after the first ('subject to', 'lazy constraints'; each
//     word alone is a name);
//   - no "," in an objective or a constraint, where our reader's names are
//     letters, digits and "_" (SCIP and HiGHS read it; in bounds lines and
//     type lists ours does too).
// Constraint names (they begin with a letter, LP lines give them whole):
//   - no line break, no ":" (it ends the name), no "\" (a comment begins),
//     no "<", ">" or "=" (a comparison begins), no "+", "-" or "[": SCIP
//     reads ":" as a variable where a term may stand, so a name holding
//     a sign or a bracket may make a whole constraint with the line's
//     left-hand side (' a-1: -2 x >= 1' is 'a - 1 (:) - 2 x >= 1');
//   - no white space at the end, which readers drop;
//   - not a section keyword at the start followed by white space, "]", "^"
//     or "*", where a name ends for LP readers: at the start of a line they
//     read 'st x' as the header "st" and a constraint named x, 'End x' as
//     the end; nor a keyword of two words that ends the name ('subject to').
//     The keywords are those of kLpHeaders, kLpEnd and
//     kLpOtherReadersHeaders (a blank of a keyword stands for any run of
//     white space).
// Variable and constraint names: at most 65535 bytes; SCIP cuts a longer
// one (a constraint name) or fails on it (a variable name).
// The model name (written in two comments, which only our reader reads):
// no line break, and no white space at either end, which that reader drops.
//
// Constraint names with white space, "]", "^" or "*", and control
// characters, are written: our reader takes them back, SCIP and HiGHS
// refuse such files (README).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "translator/translation_error.hpp"

namespace orvane {

/// The longest name, in bytes, that every LP reader takes whole.
inline constexpr std::size_t kLpNameBytes = 65535;

/// The lists of names an LP file holds, for the texts of refusals.
enum class LpList : std::uint8_t { Binaries, Generals };

/// Why an LP file cannot hold the variable name `name`, or nothing.
/// O(length of the name) for names of up to 8 bytes, O(1) otherwise.
[[nodiscard]] std::optional<TranslationErr> lp_variable_name_refusal(std::string_view name);

/// Why an objective or a constraint cannot hold the variable name `name`
/// (lp_variable_name_refusal aside), or nothing. O(length of the name).
[[nodiscard]] std::optional<TranslationErr> lp_expression_name_refusal(std::string_view name);

/// Why `name` cannot stand right after `before` in `list`, or nothing. O(1).
[[nodiscard]] std::optional<TranslationErr> lp_list_neighbour_refusal(std::string_view before, std::string_view name,
                                                                      LpList list);

/// Why an LP file cannot hold the constraint name `name`: the line break
/// refusal, then the first of ":", "\", "<", ">", "=", "+", "-", "[",
/// white space at the end, a keyword at the start, the length; or nothing. O(length of the name).
[[nodiscard]] std::optional<TranslationErr> lp_constraint_name_refusal(std::string_view name);

/// Why an LP file cannot hold the model name `name`: the line break
/// refusal, then white space at either end; or nothing. O(length of the name).
[[nodiscard]] std::optional<TranslationErr> lp_model_name_refusal(std::string_view name);

}  // namespace orvane
