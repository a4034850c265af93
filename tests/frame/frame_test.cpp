// The program frame as a user meets it: the requirement check, the exit
// screen, the release of every block and buffer, and a deterministic run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "support/headless_run.h"

namespace {

// Scripted console answers that take a run through its opening questions; the passing cases below
// reach exit code 0 with them.
pc::HeadlessHost::Script DefaultAnswers() {
  pc::HeadlessHost::Script script;
  script.answers = "5000";
  return script;
}

TEST(RequirementCheck, BoundariesAndTheMessage) {
  struct Case {
    const char* what;
    bool xms;
    uint16_t version;
    uint32_t xmsKb;
    uint32_t heapBytes;
    bool passes;
  };
  // Each refused row breaks one requirement and leaves the others satisfied, so a refusal has a
  // single cause. The limits come in pairs: 1024 KB is 1024 * 1024 = 1,048,576 bytes and passes,
  // 1023 KB does not; likewise 92,160 and 92,159 heap bytes.
  const Case cases[] = {
      {"exactly 1,048,576 bytes of XMS", true, 0x0300, 1024, 100'000, true},
      {"1,023 KB of XMS", true, 0x0300, 1023, 100'000, false},
      {"no XMS driver", false, 0x0300, 4096, 100'000, false},
      {"an XMS 1.x driver", true, 0x0190, 4096, 100'000, false},
      {"a heap of 92,160 bytes", true, 0x0300, 4096, 92'160, true},
      {"a heap of 92,159 bytes", true, 0x0300, 4096, 92'159, false},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config = StandInConfig();
    config.xmsPresent = c.xms;
    config.xmsVersion = c.version;
    config.xmsFreeKb = c.xmsKb;
    config.heapBytes = c.heapBytes;
    const HeadlessRun run = RunHeadless(config, DefaultAnswers());
    if (c.passes) {
      EXPECT_EQ(run.exitCode, 0) << c.what;
      // Guards the index below; a failed ASSERT leaves the whole test, so the remaining rows would
      // not run.
      ASSERT_GE(run.console.size(), 3u) << c.what;
      EXPECT_NE(run.console[0], kRequirementMessage) << c.what;
    } else {
      // The one line, with its trailing blank, and nothing asked or taken.
      EXPECT_EQ(run.exitCode, 1) << c.what;
      EXPECT_EQ(run.console, std::vector<std::string>{kRequirementMessage}) << c.what;
      EXPECT_TRUE(run.events.empty()) << c.what;
      EXPECT_EQ(run.report.dosBlocksInUse, 0u) << c.what;
      EXPECT_EQ(run.report.xmsHandlesInUse, 0u) << c.what;
    }
  }
  // The comparison above uses the constant on both sides and would still pass if the blank were
  // dropped from it, so the blank is pinned here.
  EXPECT_EQ(std::string(kRequirementMessage).back(), ' ');
}

TEST(ProgramFrame, NormalEndShowsTheExitScreenAndReleasesEverything) {
  const HeadlessRun run = RunHeadless(StandInConfig(), DefaultAnswers());
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_GE(run.console.size(), 3u);
  // Only the tail is compared, because the dialogue prints before it; the size check above keeps
  // end() - 3 inside the vector.
  const std::vector<std::string> last(run.console.end() - 3, run.console.end());
  EXPECT_EQ(last, (std::vector<std::string>{kExitLines[0], kExitLines[1], kExitLines[2]}));
  EXPECT_EQ(run.report.xmsHandlesInUse, 0u);
  EXPECT_EQ(run.report.dosBlocksInUse, 0u);
  EXPECT_EQ(run.report.heapBytesInUse, 0u);
  EXPECT_EQ(run.report.openFiles, 0u);
}

TEST(ProgramFrame, RefusedWorkBufferStopsBeforeAnyModeChange) {
  pc::MachineConfig config = StandInConfig();
  // At 64 KB a buffer, three take 192 KB and a fourth would need 256 KB.
  config.dosFreeKb = 200;  // three of the four buffers fit
  const HeadlessRun run = RunHeadless(config, DefaultAnswers());
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_FALSE(run.console.empty());
  // Unlike the refusals above, earlier console lines are allowed here; only the last must be the
  // message.
  EXPECT_EQ(run.console.back(), kRequirementMessage);
  EXPECT_TRUE(run.events.empty());  // the show never started
  // Zero here means the buffers already granted were given back on the failure path too.
  EXPECT_EQ(run.report.dosBlocksInUse, 0u);
  EXPECT_EQ(run.report.xmsHandlesInUse, 0u);
}

}  // namespace
