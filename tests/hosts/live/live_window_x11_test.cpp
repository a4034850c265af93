// The live window on an X server of the test's own (Xvfb) with no window
// manager, as a display started by xinit or a kiosk has: full screen fills
// the screen and back, the pause sign and title, the icon. What is on the
// screen is read back from the server itself.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ios>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/live/window.h"
#include "support/headless_run.h"
#include "support/test_os.h"
#include "support/virtual_display.h"
#include "support/x_screen.h"

// Under the leak checker: the X11 and GL libraries keep memory to the end.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xC82828;  // the test picture's one colour

pc::Picture Plain() {
  pc::Picture picture;
  picture.mode = pc::DisplayMode::Mode13h;
  picture.width = 320;
  picture.height = 200;
  for (int i = 0; i < 320 * 200; ++i) picture.rgb.insert(picture.rgb.end(), {0xC8, 0x28, 0x28});
  return picture;
}

// A 1920x1080 server without a window manager, SDL on it, and a connection
// of the test's own to look at the screen.
class BareDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of each test's own: the cases run side by side.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    display_.emplace(TestDirectory("live-window-x11-" + name) + "/xvfb.log", "1920x1080x24");
    if (display_->name().empty()) GTEST_SKIP() << "Xvfb is not installed";
    testos::SetEnvironment("DISPLAY", display_->name());
    testos::SetEnvironment("SDL_VIDEODRIVER", "x11");
    testos::SetEnvironment("LIBGL_ALWAYS_SOFTWARE", "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    x_.emplace(display_->name());
    ASSERT_TRUE(x_->open());
  }
  void TearDown() override {
    x_.reset();
    SDL_Quit();
    testos::RemoveEnvironment("ZEPHYRDIVE_OPENGL");
  }

  SDL_Rect Placed(const pc::Window& window) { return x_->Placed(window.handle()); }
  uint32_t ScreenPixel(int x, int y) { return x_->Pixel(x, y); }

  // Lets SDL take the server's events, redrawing as the live host does,
  // until `done` holds or a few seconds have passed.
  bool Settle(pc::Window& window, const pc::Picture& picture, const std::function<bool()>& done) {
    for (auto until = Clock::now() + 5s; Clock::now() < until;) {
      SDL_Event event;
      while (SDL_PollEvent(&event))
        if (event.type == SDL_WINDOWEVENT) window.Redraw(picture);
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::optional<VirtualDisplay> display_;
  std::optional<XScreen> x_;
};

void AltEnter(pc::Window& window, const pc::Picture& onScreen) {
  SDL_KeyboardEvent key{};
  key.type = SDL_KEYDOWN;
  key.keysym.sym = SDLK_RETURN;
  key.keysym.mod = KMOD_LALT;
  ASSERT_EQ(window.Key(key, onScreen), pc::KeyUse::Window);
}

struct FullScreenCase {
  bool startFull;
  bool openGl;  // SDL's OpenGL renderer (Mesa on the processor) instead of the window's pixels
};

class LiveWindowX11 : public BareDisplay, public ::testing::WithParamInterface<FullScreenCase> {};

// Full screen is the whole screen, the picture 4:3 in its middle; windowed
// the window's own 1280x960, the picture filling it; SDL's size and the
// server's agree at every step, Alt+Enter after Alt+Enter.
TEST_P(LiveWindowX11, FullScreenFillsTheScreenWithoutAWindowManager) {
  const FullScreenCase c = GetParam();
  if (c.openGl) testos::SetEnvironment("ZEPHYRDIVE_OPENGL", "1");
  const pc::Picture picture = Plain();
  pc::Window window(0, c.startFull);
  ASSERT_TRUE(window.Show(picture)) << SDL_GetError();
  bool full = c.startFull;
  for (int step = 0; step < 4; ++step) {
    const SDL_Rect want = full ? SDL_Rect{0, 0, 1920, 1080} : SDL_Rect{320, 60, 1280, 960};
    // The picture on the screen: 1440x1080 at x 240 in full screen, the
    // whole window otherwise; black beside it.
    const int left = full ? 240 : 320, right = full ? 1680 : 1600, top = full ? 0 : 60, bottom = full ? 1080 : 1020;
    const bool settled = Settle(window, picture, [&] {
      const SDL_Rect got = Placed(window);
      int w = 0, h = 0;
      SDL_GetWindowSize(window.handle(), &w, &h);
      if (got.x != want.x || got.y != want.y || got.w != want.w || got.h != want.h || w != want.w || h != want.h)
        return false;
      window.Redraw(picture);
      return ScreenPixel(left + 2, top + 2) == kRed && ScreenPixel(right - 3, bottom - 3) == kRed &&
             ScreenPixel(960, 540) == kRed && (!full || ScreenPixel(100, 540) == 0) &&
             (!full || ScreenPixel(1820, 540) == 0);
    });
    const SDL_Rect got = Placed(window);
    int w = 0, h = 0;
    SDL_GetWindowSize(window.handle(), &w, &h);
    EXPECT_TRUE(settled) << "step " << step << (full ? " full screen" : " windowed") << ": the window is " << got.w
                         << "x" << got.h << " at " << got.x << "," << got.y << ", SDL says " << w << "x" << h
                         << "; on the screen " << std::hex << ScreenPixel(left + 2, top + 2) << " at the viewport's "
                         << "top left, " << ScreenPixel(right - 3, bottom - 3) << " at its bottom right";
    AltEnter(window, picture);
    full = !full;
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, LiveWindowX11,
                         ::testing::Values(FullScreenCase{false, false}, FullScreenCase{true, false},
                                           FullScreenCase{false, true}, FullScreenCase{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.startFull ? "FullScreen" : "Windowed") +
                                  (info.param.openGl ? "OpenGl" : "Pixels");
                         });

struct SignCase {
  pc::Look look;
  bool openGl;  // with the VGA look: the look's shader
};

class LivePauseSign : public BareDisplay, public ::testing::WithParamInterface<SignCase> {};

// The sign sits by the viewport's top right corner (a 1280x960 window here):
// a box with a grey edge and two light bars, gone again on going on.
TEST_P(LivePauseSign, ShowsInTheTitleAndOnThePictureOnly) {
  const SignCase c = GetParam();
  if (c.openGl) testos::SetEnvironment("ZEPHYRDIVE_OPENGL", "1");
  const pc::Picture picture = Plain();
  const pc::Picture before = picture;
  pc::Window window(4, false, c.look);
  ASSERT_TRUE(window.Show(picture)) << SDL_GetError();
  ASSERT_TRUE(Settle(window, picture, [&] { return Placed(window).w == 1280; }));
  const SDL_Rect at = Placed(window);
  const int barX = at.x + 1212, barY = at.y + 58, boxX = at.x + 1198, boxY = at.y + 36, edgeX = at.x + 1192;
  EXPECT_STREQ(SDL_GetWindowTitle(window.handle()), "Zephyr Dive");
  // What the picture shows where the sign will be (the VGA look's stripes
  // differ from column to column).
  uint32_t barBefore = 0, boxBefore = 0;
  ASSERT_TRUE(Settle(window, picture, [&] {
    barBefore = ScreenPixel(barX, barY);
    boxBefore = ScreenPixel(boxX, boxY);
    return barBefore != 0 && barBefore != 0xFFFFFFFF && boxBefore != 0;
  }));

  window.SetPaused(true, picture);
  EXPECT_STREQ(SDL_GetWindowTitle(window.handle()), "Zephyr Dive - Paused");
  EXPECT_TRUE(Settle(window, picture, [&] {
    return ScreenPixel(barX, barY) == 0xE6E6E6 && ScreenPixel(boxX, boxY) == 0x101010 &&
           ScreenPixel(edgeX, boxY) == 0x888888;
  })) << std::hex << "bar " << ScreenPixel(barX, barY) << ", box " << ScreenPixel(boxX, boxY) << ", edge "
      << ScreenPixel(edgeX, boxY);
  // Beside the sign the picture is as it was.
  const uint32_t beside = ScreenPixel(at.x + 1100, barY);
  EXPECT_NE(beside, 0xE6E6E6u);
  if (c.look == pc::Look::Sharp) {
    EXPECT_EQ(beside, kRed);
  }

  window.SetPaused(false, picture);
  EXPECT_STREQ(SDL_GetWindowTitle(window.handle()), "Zephyr Dive");
  EXPECT_TRUE(Settle(window, picture, [&] {
    return ScreenPixel(barX, barY) == barBefore && ScreenPixel(boxX, boxY) == boxBefore;
  })) << std::hex << "bar " << ScreenPixel(barX, barY) << " (was " << barBefore << "), box "
      << ScreenPixel(boxX, boxY) << " (was " << boxBefore << ")";
  EXPECT_EQ(picture.rgb, before.rgb);
}

INSTANTIATE_TEST_SUITE_P(Looks, LivePauseSign,
                         ::testing::Values(SignCase{pc::Look::Sharp, false}, SignCase{pc::Look::Vga, false},
                                           SignCase{pc::Look::Sharp, true}, SignCase{pc::Look::Vga, true}),
                         [](const auto& info) {
                           return std::string(info.param.look == pc::Look::Vga ? "Vga" : "Sharp") +
                                  (info.param.openGl ? "OpenGl" : "Pixels");
                         });

// The window carries the build's icon as _NET_WM_ICON: 64x64, not empty.
TEST_F(BareDisplay, WindowHasTheIcon) {
  const pc::Picture picture = Plain();
  pc::Window window(2, false);
  ASSERT_TRUE(window.Show(picture)) << SDL_GetError();
  const std::vector<uint32_t> values = x_->Cardinals(window.handle(), "_NET_WM_ICON");
  ASSERT_GE(values.size(), 2u + 64u * 64u) << "no _NET_WM_ICON of 64x64";
  EXPECT_EQ(values[0], 64u);
  EXPECT_EQ(values[1], 64u);
  int seen = 0;
  for (std::size_t i = 2; i < 2 + 64 * 64; ++i) seen += (values[i] >> 24) != 0;
  EXPECT_GT(seen, 64 * 64 / 10) << "the icon is nearly all transparent";
}

}  // namespace
