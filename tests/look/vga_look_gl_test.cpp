// The VGA-monitor look's OpenGL shader against the reference, drawn by Mesa's
// software renderer on an X server of the test's own (Xvfb).
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "hosts/live/look_gl.h"
#include "look/look.h"
#include "support/headless_run.h"
#include "support/show_events.h"
#include "support/test_os.h"
#include "support/virtual_display.h"

// Under the leak checker: the X11 and GL libraries keep memory to the end
// (Mesa's drivers are unloaded by then), which is not this program's.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

std::map<uint32_t, pc::Picture> ShowPictures() { return PicturesAt({0, 4600, 5200}); }

TEST(VgaLookGl, ShaderAgreesWithTheReferenceUnderMesasSoftwareRenderer) {
  VirtualDisplay display("", "640x480x24");
  if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testos::SetEnvironment("DISPLAY", display.name());
  testos::SetEnvironment("SDL_VIDEODRIVER", "x11");
  testos::SetEnvironment("LIBGL_ALWAYS_SOFTWARE", "1");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("look", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    pc::GlLook look;
    std::string error;
    ASSERT_TRUE(look.Create(window, error)) << error;
    std::printf("OpenGL renderer: %s\n", look.RendererName().c_str());
    // An offscreen target the size of each viewport, so that no window size
    // or screen limits what is drawn.
    auto genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(SDL_GL_GetProcAddress("glGenRenderbuffers"));
    auto bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(SDL_GL_GetProcAddress("glBindRenderbuffer"));
    auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glRenderbufferStorage"));
    auto attach = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(SDL_GL_GetProcAddress("glFramebufferRenderbuffer"));
    ASSERT_TRUE(genFramebuffers && bindFramebuffer && genRenderbuffers && bindRenderbuffer && storage && attach);
    GLuint framebuffer = 0, colour = 0;
    genFramebuffers(1, &framebuffer);
    genRenderbuffers(1, &colour);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    bindRenderbuffer(GL_RENDERBUFFER, colour);

    struct Size {
      int w, h;
    };
    const Size sizes[] = {{1280, 960}, {1920, 1440}};
    for (const auto& [retrace, picture] : ShowPictures()) {
      for (const Size s : sizes) {
        // The viewport below a bar: the shader counts rows from its top.
        const int h = s.h + 8;
        storage(GL_RENDERBUFFER, GL_RGBA8, s.w, h);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        const pc::Viewport viewport{0, 8, s.w, s.h};
        look.Draw(picture, viewport, s.w, h);
        const std::vector<uint8_t> drawn = look.ReadRgb(viewport.x, viewport.y, viewport.w, viewport.h, h);
        const std::vector<uint8_t> bar = look.ReadRgb(0, 0, s.w, 8, h);
        std::vector<uint8_t> reference(std::size_t(viewport.w) * viewport.h * 3);
        pc::VgaLookReference(picture, viewport.w, viewport.h, reference);
        ASSERT_EQ(drawn.size(), reference.size());
        int worst = 0;
        std::size_t off = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
          const int d = std::abs(int(drawn[i]) - int(reference[i]));
          worst = std::max(worst, d);
          off += d != 0;
        }
        std::printf("retrace %u at %dx%d: %zu of %zu values differ, by at most %d\n", retrace, viewport.w, viewport.h,
                    off, drawn.size(), worst);
        EXPECT_LE(worst, 1) << retrace << " at " << s.w << "x" << s.h;
        EXPECT_LE(off, drawn.size() / 100) << retrace << " at " << s.w << "x" << s.h;
        EXPECT_TRUE(std::all_of(bar.begin(), bar.end(), [](uint8_t b) { return b == 0; }));
      }
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
