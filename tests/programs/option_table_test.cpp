// The command-line loop: each argument is an option of one of the tables
// with its values, the first wrong one ends it with its message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "programs/option_table.h"

namespace {

// A program with a switch, a number, a pair whose first value is checked
// before the second is looked for, and --help, which ends the command line.
struct Program {
  bool loud = false, help = false, sizeGiven = false;
  uint32_t size = 0;
  std::string first, second;
  std::vector<std::string> recorded;

  cli::OptionsParsed Parse(std::vector<std::string> words) {
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    cli::Option help = cli::Switch("--help", this->help);
    help.ends = true;
    const cli::OptionTable own = {
        cli::Switch("--loud", loud),
        {"--pair", 2, [this](const cli::Given& g) {
           if (g[0] != "a" && g[0] != "b") return "--pair starts with a or b, not '" + std::string(g[0]) + "'";
           if (g.size() == 2) first = g[0], second = g[1];
           return std::string();
         }},
        help,
    };
    const cli::OptionTable kept = cli::Recorded(
        {cli::Noted({"--size", 1, [this](const cli::Given& g) { return cli::TakeNumber(g.option, g[0], size); }},
                    sizeGiven),
         cli::Text("--name", first, "a name")},
        recorded);
    return cli::ParseOptions(args, {kept, own});
  }
};

TEST(OptionTable, EachArgumentIsAnOptionWithItsValues) {
  Program p;
  const cli::OptionsParsed parsed = p.Parse({"--size", "7", "--pair", "a", "--loud", "--loud", "--size", "9"});
  EXPECT_TRUE(parsed.error.empty()) << parsed.error;
  EXPECT_TRUE(p.loud);
  EXPECT_TRUE(p.sizeGiven);
  EXPECT_EQ(p.size, 9u);  // the last one counts
  EXPECT_EQ(p.first, "a");
  EXPECT_EQ(p.second, "--loud");  // a value, whatever it looks like
  EXPECT_TRUE(Program().Parse({}).error.empty());
}

TEST(OptionTable, TheFirstWrongArgumentEndsItWithItsMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool unknown;
  };
  const Case cases[] = {
      {{"--loud", "--quiet", "--size"}, "unknown option '--quiet'", true},
      {{"--loud=1"}, "unknown option '--loud=1'", true},
      {{""}, "unknown option ''", true},
      {{"--size"}, "--size needs a value", false},
      {{"--size", "x", "--bogus"}, "--size needs a whole number, not 'x'", false},
      {{"--name", ""}, "--name needs a name", false},
      {{"--pair"}, "--pair needs a value", false},
      {{"--pair", "a"}, "--pair needs a value", false},
      // What is wrong with the first value is said before the second is missed.
      {{"--pair", "c"}, "--pair starts with a or b, not 'c'", false},
      {{"--pair", "c", "d"}, "--pair starts with a or b, not 'c'", false},
      // --help ends the command line, but what came before it counts.
      {{"--size", "x", "--help"}, "--size needs a whole number, not 'x'", false},
  };
  for (const Case& c : cases) {
    Program p;
    const cli::OptionsParsed parsed = p.Parse(c.args);
    EXPECT_EQ(parsed.error, c.error) << c.args[0];
    EXPECT_EQ(parsed.unknown, c.unknown) << c.args[0];
  }
  Program p;
  EXPECT_TRUE(p.Parse({"--loud", "--help", "--bogus", "--size"}).error.empty());
  EXPECT_TRUE(p.help);
  Program bad;
  bad.Parse({"--size", "x"});
  EXPECT_FALSE(bad.sizeGiven);
}

TEST(OptionTable, RecordedRowsKeepWhatTheyTookInOrder) {
  Program p;
  EXPECT_TRUE(p.Parse({"--name", "n", "--loud", "--size", "3", "--name", "m"}).error.empty());
  EXPECT_EQ(p.recorded, (std::vector<std::string>{"--name", "n", "--size", "3", "--name", "m"}));
  Program bad;
  bad.Parse({"--size", "3", "--size", "x"});
  EXPECT_EQ(bad.recorded, (std::vector<std::string>{"--size", "3"}));
}

}  // namespace
