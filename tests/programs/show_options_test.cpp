// The options that both programs take: each sets its part of the machine,
// and a missing or malformed value is an error that names the option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/show_options.h"

namespace {

// Holds both results of one parse: the tests check the error and whether the argument was unknown,
// or the options as the arguments left them.
struct Outcome {
  cli::OptionsParsed parsed;
  cli::ShowOptions options;
};

// Each call starts from fresh options, so nothing carries over from one check to the next. The
// words come by value because the argument pointers need writable strings that last through the
// parse.
Outcome Parse(std::vector<std::string> words) {
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  Outcome out;
  // The table is bound to out.options, so parsing fills the options as a side effect while the
  // return value carries only the error state.
  out.parsed = cli::ParseOptions(args, {cli::ShowOptionTable(out.options)});
  return out;
}

TEST(ShowOptions, EachOptionSetsItsPartOfTheMachine) {
  EXPECT_FALSE(Parse({"--no-xms"}).options.machine.xmsPresent);
  EXPECT_FALSE(Parse({"--no-vesa"}).options.machine.vesaPresent);
  EXPECT_EQ(Parse({"--xms-kb", "1023"}).options.machine.xmsFreeKb, 1023u);
  EXPECT_EQ(Parse({"--heap-bytes", "92159"}).options.machine.heapBytes, 92159u);
  // 0 and 640 are the two ends of the accepted range; 641 is refused in the bad values below.
  EXPECT_EQ(Parse({"--dos-kb", "0"}).options.machine.dosFreeKb, 0u);
  EXPECT_EQ(Parse({"--dos-kb", "640"}).options.machine.dosFreeKb, 640u);
  // --data takes one value: the next option is an option.
  const Outcome data = Parse({"--data", "/some/where", "--no-xms"});
  EXPECT_TRUE(data.parsed.error.empty()) << data.parsed.error;
  EXPECT_TRUE(data.options.dataGiven);
  EXPECT_EQ(data.options.machine.dataDir, "/some/where");
  EXPECT_FALSE(data.options.machine.xmsPresent);
  EXPECT_EQ(Parse({"--answers", "1x9"}).options.answers, "1x9");
  // Nothing else changes.
  const Outcome one = Parse({"--xms-kb", "7"});
  // Compared with a default-constructed config, so this still holds if the default heap size
  // changes.
  EXPECT_EQ(one.options.machine.heapBytes, pc::MachineConfig{}.heapBytes);
  EXPECT_FALSE(one.options.dataGiven);
  EXPECT_FALSE(one.options.answers.has_value());
}

TEST(ShowOptions, OtherArgumentsAreNotTheirs) {
  // Names must match whole: "--xms" only begins "--xms-kb", and "--no-xms=1" joins a value to a
  // switch.
  for (const char* arg : {"--start", "--help", "-x", "data", "--xms", "--no-xms=1", ""}) {
    // The "5" would be unknown too, so an error naming arg shows that parsing stopped at the first
    // wrong word.
    const Outcome out = Parse({arg, "5"});
    EXPECT_TRUE(out.parsed.unknown) << arg;
    EXPECT_EQ(out.parsed.error, "unknown option '" + std::string(arg) + "'");
  }
}

TEST(ShowOptions, BadValuesAreErrorsNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // 4294967296 is 2^32, which wraps to 0 in 32 bits. 67108864 is 2^26: multiplied by 1024 it also
  // wraps to 0, so a limit checked after such a conversion would let it through.
  const Case cases[] = {
      {{"--data"}, "--data needs a value"},
      {{"--answers"}, "--answers needs a value"},
      {{"--xms-kb"}, "--xms-kb needs a value"},
      {{"--xms-kb", "lots"}, "--xms-kb needs a whole number, not 'lots'"},
      {{"--dos-kb", "-5"}, "--dos-kb needs a whole number, not '-5'"},
      {{"--heap-bytes", "1e5"}, "--heap-bytes needs a whole number, not '1e5'"},
      {{"--heap-bytes", ""}, "--heap-bytes needs a whole number, not ''"},
      {{"--xms-kb", "4294967296"}, "--xms-kb needs a whole number, not '4294967296'"},
      {{"--dos-kb", "641"}, "--dos-kb is at most 640, not '641'"},
      {{"--dos-kb", "67108864"}, "--dos-kb is at most 640, not '67108864'"},
      {{"--data", ""}, "--data needs a directory"},
  };
  for (const Case& c : cases) {
    const Outcome out = Parse(c.args);
    // A known option with a bad value is kept apart from an unrecognised word.
    EXPECT_FALSE(out.parsed.unknown) << c.args[0];
    EXPECT_EQ(out.parsed.error, c.error);
  }
}

TEST(ShowOptions, UsageNamesEveryOptionWithTheMachinesDefaults) {
  const std::string usage = cli::ShowOptionsUsage();
  for (const char* name : {"--data DIR", "--answers KEYS", "--no-xms", "--xms-kb N",
                           "--heap-bytes N", "--dos-kb N", "--no-vesa"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  // This default is written out as a literal, so the test is tied to that number.
  EXPECT_NE(usage.find("(default 16384)"), std::string::npos) << usage;
}

}  // namespace
