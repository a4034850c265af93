/*
 * Matches arguments to table rows and lets each row's function store or refuse its values.
 * ParseOptions drives this and stops at the first error message that is not empty. The other
 * functions build rows, or wrap a row's function to record what it accepted. Rows hold references
 * to their targets, which must outlive them.
 */
#include "programs/option_table.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

namespace cli {

namespace {

// Names must match exactly, so "--scale=3" is unknown; the earlier table wins a shared name.
const Option* Find(std::initializer_list<std::span<const Option>> tables, std::string_view name) {
  for (const std::span<const Option> table : tables)
    for (const Option& option : table)
      if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

OptionsParsed ParseOptions(std::span<char* const> args, std::initializer_list<std::span<const Option>> tables) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const Option* option = Find(tables, arg);
    if (!option) return {"unknown option '" + std::string(arg) + "'", true};
    const std::size_t wanted = std::size_t(option->values);
    // i is below args.size(), so the subtraction cannot wrap. For an option of two values with one
    // argument left, present is 1.
    const std::size_t present = std::min(wanted, args.size() - i - 1);
    const Given given{option->name, args.subspan(i + 1, present)};
    if (present < wanted) {
      // With no value at all the function is not called, so it may read given[0] without a check.
      std::string error = present ? option->take(given) : std::string();
      return {error.empty() ? std::string(arg) + " needs a value" : std::move(error)};
    }
    if (std::string error = option->take(given); !error.empty()) return {std::move(error)};
    if (option->ends) break;
    // Values are skipped unseen, even those that look like options: `--log --verbose` logs to a
    // file named --verbose.
    i += wanted;
  }
  return {};
}

OptionTable Recorded(OptionTable rows, std::vector<std::string>& taken) {
  for (Option& row : rows) {
    row.take = [take = std::move(row.take), &taken](const Given& given) {
      std::string error = take(given);
      if (error.empty()) {
        // Recorded only after success, so refused values never reach `taken`.
        taken.emplace_back(given.option);
        taken.insert(taken.end(), given.values.begin(), given.values.end());
      }
      return error;
    };
  }
  return rows;
}

Option Switch(std::string_view name, bool& into, bool value) {
  return {name, 0, [&into, value](const Given&) {
            into = value;
            return std::string();
          }};
}

Option Text(std::string_view name, std::string& into, std::string_view what) {
  // `what` is kept as a view, so its text must outlive the row, as a literal does.
  return {name, 1, [&into, what](const Given& given) {
            if (given[0].empty()) return std::string(given.option) + " needs " + std::string(what);
            into = given[0];
            return std::string();
          }};
}

Option Noted(Option row, bool& given) {
  row.take = [take = std::move(row.take), &given](const Given& values) {
    std::string error = take(values);
    if (error.empty()) given = true;
    return error;
  };
  return row;
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
  uint32_t value = 0;
  // from_chars takes no blanks or plus sign and, for an unsigned type, no minus. 4294967296 fails
  // as out of range, and "12x" because the end is not reached.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string TakeNumber(std::string_view option, std::string_view text, uint32_t& into) {
  const auto value = ParseNumber(text);
  // On failure `into` keeps its old value.
  if (!value) return std::string(option) + " needs a whole number, not '" + std::string(text) + "'";
  into = *value;
  return {};
}

}  // namespace cli
