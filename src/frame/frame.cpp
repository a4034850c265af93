/*
 * Runs the demo from start to finish: resets shared state, checks memory, prepares the music,
 * fills tables and buffers, loads the assets into their blocks, plays the scenes and cleans up.
 * The order matters, since preloading builds data in B and so needs the work buffers, and the
 * scenes rely on the tables and blocks made before them. A failed check or a refused buffer ends
 * the program with kFailureExit.
 */
#include "frame/frame.h"

#include "assets/image.h"
#include "assets/mesh.h"
#include "effects/credits.h"
#include "effects/firetunnel.h"
#include "effects/projection.h"
#include "effects/random.h"
#include "effects/starflight.h"
#include "effects/zoomsprite.h"
#include "frame/sequencer.h"
#include "memory/program_state.h"
#include "music/musickit.h"
#include "music/setup.h"
#include "pc/pc.h"
#include "video/vga_output.h"

namespace {

constexpr int kFailureExit = 1;

// Each module builds its own tables at start-up, in this order.
void StartModules() {
  RandomState = 0;
  DetectXms();
  InitBandTable();
  InitProjection();
  InitTunnel();
  InitCredits();
}

bool RequirementsMet() {
  if (!XmsAvailable) return false;
  if (int32_t(XmsFreeBytes()) < 1'048'576) return false;
  // Whole kilobytes count, so 92,160 bytes is the least that passes.
  return pc::HeapFreeBytes() / 1024 >= 90;
}

[[noreturn]] void RequirementFailure() {
  pc::ConsoleWriteLine(kRequirementMessage);
  pc::Terminate(kFailureExit);
}

void BuildStartupTables() {
  FillFireRowOffsets();
  FillPathTables();
}

void AllocateWorkBuffers() {
  WorkBuffer* buffers[] = {&A, &B, &C, &D};
  for (WorkBuffer* buffer : buffers) {
    const uint16_t segment = AllocWorkBuffer();
    // A refused buffer must never be used: stop before any mode change.
    if (segment == 0) RequirementFailure();
    *buffer = WorkBufferAt(segment);
  }
}

void Preload() {
  struct ImageAsset {
    AssetBlock* block;
    const char* name;
  };
  const ImageAsset images[] = {
      {&ZortaBlock, "zorta.mat"}, {&Swars1Block, "swars1.mat"}, {&Swars2Block, "swars2.mat"},
      {&Swars3Block, "swars3.mat"}, {&Swars4Block, "swars4.mat"}, {&WordsBlock, "words.mat"},
      {&StarBlock, "star.mat"},   {&FontBlock, "font.mat"},     {&SunsetBlock, "sunset.mat"},
      {&SsunBlock, "ssun.mat"}};
  // Each block is taken just before its asset is loaded.
  for (const ImageAsset& image : images) {
    AllocBlock(*image.block);
    LoadImageAsset(*image.block, image.name);
  }
  AllocBlock(TitleVertexBlock);
  AllocBlock(TitleFaceBlock);
  LoadMeshAsset(TitleVertexBlock, TitleFaceBlock, "zdive3d.mat");
  AllocBlock(FighterVertexBlock);
  AllocBlock(FighterFaceBlock);
  LoadMeshAsset(FighterVertexBlock, FighterFaceBlock, "tie3d.mat");
  AllocBlock(StarFieldBlock);
  AllocBlock(TunnelTableBlock);
  // B serves as a workbench: the tunnel table is built in it and stored in its block before the
  // stars overwrite it.
  BuildTunnelTable(B.bytes());
  StoreBlock(B, TunnelTableBlock);
  // Takes 24,000 numbers from the shared generator, so moving this past another user of Random
  // would change the stars.
  MakeStarField(B);
  StoreBlock(B, StarFieldBlock);
}

void ShutDownMusic() {
  // The music is stopped before its module is released and the driver closed.
  HaltMusic();
  EndMixing();
  ReleaseMusicModule();
  CloseSoundDriver();
}

}  // namespace

void RunZephyrDive() {
  ForgetMemory();
  ForgetMusicSettings();
  StartModules();
  pc::ConsoleClear();
  if (!RequirementsMet()) RequirementFailure();
  PrepareMusic("zephyr.gdm");

  try {
    pc::ConsoleWriteLine("Working...");
    BuildStartupTables();
    pc::ConsoleWriteLine("Allocating memory");
    AllocateWorkBuffers();
    pc::ConsoleWriteLine("Finished Allocating memory");
    Preload();
    // Returns after the last scene or early on a key; both lead to the same exit below.
    RunSceneChain();
  } catch (...) {
    // Every way out releases what was taken so far.
    ReleaseMemory();
    throw;
  }

  // Text mode comes back first so that the exit lines land on a text screen.
  SetTextMode();
  ShutDownMusic();
  pc::ConsoleClear();
  for (const char* line : kExitLines) pc::ConsoleWriteLine(line);
  ReleaseMemory();
  pc::Terminate(0);
}
