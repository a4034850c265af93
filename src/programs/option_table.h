// The programs' command lines: each option is one row of a table (its name,
// how many values follow it, what takes them), and one loop takes the
// arguments against a program's tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// An option as given: its name and the arguments after it that are its
// values.
struct Given {
  std::string_view option;
  std::span<char* const> values;

  std::size_t size() const { return values.size(); }
  std::string_view operator[](std::size_t k) const { return values[k]; }
};

struct Option {
  std::string_view name;
  int values = 0;  // the arguments after the name that are its values
  // Takes the values: an empty string, or what is wrong with them. An
  // option of more than one value is also given the first ones alone when
  // the command line ends before the rest, so that what is wrong with those
  // is said first; what it returns then is only looked at for that.
  std::function<std::string(const Given&)> take;
  bool ends = false;  // the command line ends with it, what follows unread (--help)
};

using OptionTable = std::vector<Option>;

struct OptionsParsed {
  std::string error;     // empty when every argument was taken
  bool unknown = false;  // the error is an argument that no table names
};

// Takes `args` in order, each as an option of the first of `tables` that
// names it, with its values. Stops at the first that is wrong ("unknown
// option 'X'", "X needs a value" or the option's own message) and after
// one that ends the command line.
OptionsParsed ParseOptions(std::span<char* const> args, std::initializer_list<std::span<const Option>> tables);

// The same rows, each also writing its name and values, as given, to
// `taken` when it takes them.
OptionTable Recorded(OptionTable rows, std::vector<std::string>& taken);

// Rows of the usual kinds: a switch that sets `into` to `value`; a value
// that is not empty ("--log needs a file name", `what` being "a file name").
Option Switch(std::string_view name, bool& into, bool value = true);
Option Text(std::string_view name, std::string& into, std::string_view what);

// The same row, also setting `given` when it takes its values.
Option Noted(Option row, bool& given);

// A whole decimal number of 32 bits, nothing else.
std::optional<uint32_t> ParseNumber(std::string_view text);

// `text` as a whole number into `into`, or "--x needs a whole number, not
// 'text'" for the option `option`.
std::string TakeNumber(std::string_view option, std::string_view text, uint32_t& into);

}  // namespace cli
