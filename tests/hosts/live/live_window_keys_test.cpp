// Keys typed into the live window answer the dialogue as terminal keys do:
// the live host runs in this process under SDL's dummy drivers, and the
// program pushes its window's key events itself once the machine is up.
#include <SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <sstream>
#include <string>

#include "frame/frame.h"
#include "hosts/live/live.h"
#include "support/headless_run.h"
#include "support/test_os.h"

namespace {

void PushKey(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.keysym.mod = modifiers;
  SDL_PushEvent(&event);
}

// The window's keys: a modifier alone, Alt+Enter and Alt+V (the look, so
// that the rest is drawn with the VGA look) are no keys; 7 is no
// card (the prompt asks again); then SB16, three times detection, and a key
// that ends the show at its first test.
void ShowAnsweredInTheWindow() {
  PushKey(SDLK_LSHIFT);
  PushKey(SDLK_RETURN, KMOD_LALT);
  PushKey(SDLK_v, KMOD_RALT);
  for (SDL_Keycode key : {SDLK_7, SDLK_5, SDLK_0, SDLK_0, SDLK_0, SDLK_SPACE}) PushKey(key);
  RunZephyrDive();
}

TEST(LiveWindowKeys, AnswerTheDialogue) {
  std::error_code moved;
  std::filesystem::current_path(ZD_DATA_DIR, moved);
  ASSERT_FALSE(moved) << moved.message();
  testos::SetEnvironment("SDL_VIDEODRIVER", "dummy");
  testos::SetEnvironment("SDL_AUDIODRIVER", "dummy");
  // The terminal side gives no keys and does not end: a pipe kept open.
  std::optional<testos::StandardInputPipe> keys(std::in_place);
  ASSERT_TRUE(keys->ok());
  const std::string outputPath = TestDirectory("live-window-keys") + "/output.txt";
  std::optional<testos::StandardOutputToFile> output(std::in_place, outputPath);
  ASSERT_TRUE(output->ok());
  int code = -1;
  // Keys that never arrive would leave the dialogue waiting: a stop signal
  // after 60 s ends the run instead.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock guard(lock);
    if (!finished.wait_for(guard, std::chrono::seconds(60), [&] { return done; })) testos::AskToEnd();
  });
  code = pc::RunLive(ShowAnsweredInTheWindow);
  output.reset();
  keys.reset();
  {
    std::lock_guard guard(lock);
    done = true;
  }
  finished.notify_all();
  watchdog.join();

  EXPECT_EQ(code, 0);
  std::ifstream in(outputPath);
  std::stringstream text;
  text << in.rdbuf();
  const std::string shown = text.str();
  // Asked exactly twice for the card, then on through the other prompts to
  // the end.
  int cardPrompts = 0;
  for (auto at = shown.find(" Select Sound Card: "); at != std::string::npos;
       at = shown.find(" Select Sound Card: ", at + 1))
    ++cardPrompts;
  EXPECT_EQ(cardPrompts, 2) << shown;
  EXPECT_NE(shown.find(" Select DMA Channel (1/2/3/5)"), std::string::npos) << shown;
  EXPECT_NE(shown.find(kExitLines[2]), std::string::npos) << shown;
}

}  // namespace
