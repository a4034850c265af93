/*
 * Formats the capture log as text, in call order: a line per retrace ending in the picture's
 * CRC-32, and events on lines starting with '#'.
 */
#include "capture_log.h"

#include <zlib.h>

#include "music/musickit.h"

uint32_t PictureCrc(const pc::Picture& picture) {
  if (picture.rgb.empty()) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  return uint32_t(crc32(crc, picture.rgb.data(), uInt(picture.rgb.size())));
}

void CaptureLog::Retrace(uint32_t n, const pc::Picture& picture) {
  const MusicStatus music = PeekMusicStatus();
  const int key = pc::KeyArrived() ? 1 : 0;
  if (music.playing) {
    std::fprintf(out_, "%u %s %u %u %u %d %08x\n", n, pc::DisplayModeName(picture.mode),
                 music.order, music.row, music.volume, key, PictureCrc(picture));
  } else {
    // Dashes replace order, row and volume, so both forms have seven fields.
    std::fprintf(out_, "%u %s - - - %d %08x\n", n, pc::DisplayModeName(picture.mode), key,
                 PictureCrc(picture));
  }
}

void CaptureLog::Event(uint32_t n, std::string_view text) {
  // A string_view need not end in a null, so the precision bounds the read.
  std::fprintf(out_, "# %u %.*s\n", n, int(text.size()), text.data());
}
