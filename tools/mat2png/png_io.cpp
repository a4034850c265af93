/*
 * Writes and reads palette PNG files through libpng and turns each failure into false with a
 * message. Both directions hand libpng the address of the caller's error string, then mark a
 * return point with setjmp. When a later libpng call fails, the error handler fills that string
 * and jumps back to the mark, where the libpng structs are freed. The setjmp therefore has to
 * stand before the calls that do the file's input or output.
 */
#include "png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include "os/files.h"

namespace {

using File = os::File;

// libpng requires that an error handler does not return, hence the jump to the setjmp of the
// function at work. The pointer fetched here is the &error given when the struct was created.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

// An empty handler replaces libpng's default one, which prints to stderr; after a warning the work
// goes on.
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedPng& image, std::string& error) {
  File f(os::OpenFile(path, "wb"));
  if (!f) {
    error = "cannot create the file";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  // info is also null when png is, so the one test below covers both failures.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  // Both vectors are filled before setjmp and not changed after it, so the error return finds them
  // whole and destroys them normally.
  std::vector<png_color> colours;
  for (const auto& c : image.palette) colours.push_back({c[0], c[1], c[2]});
  std::vector<png_bytep> rows;
  for (int y = 0; y < image.height; ++y) {
    // The rows point straight into image.indices without a copy, so it must hold width * height
    // bytes. The cast is there because libpng's row type is not const.
    rows.push_back(const_cast<png_bytep>(image.indices.data() + std::size_t(y) * image.width));
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours.data(), int(colours.size()));
  png_set_rows(png, info, rows.data());
  // Writes the whole file from what info holds, so the header, palette and rows must be set before
  // it.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // release() takes the file away from its owner so that fclose runs once and its result can be
  // checked: a full disk may show up only when the last buffer is flushed.
  if (std::fclose(f.release()) != 0) {
    error = "cannot finish writing the file";
    return false;
  }
  return true;
}

bool ReadIndexedPng(const std::string& path, IndexedPng& image, std::string& error) {
  File f(os::OpenFile(path, "rb"));
  if (!f) {
    error = "cannot open the file";
    return false;
  }
  png_byte signature[8] = {};
  if (std::fread(signature, 1, 8, f.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory";
    return false;
  }
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error.empty()) error = "damaged PNG file";
    return false;
  }
  png_init_io(png, f.get());
  // The signature test has already consumed 8 bytes; without this call libpng would look for the
  // signature after them.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  if (type != PNG_COLOR_TYPE_PALETTE) {
    // The colour bit tells the kinds apart with or without alpha: grey with alpha counts as
    // greyscale, RGBA as true-colour.
    const char* kind = (type & PNG_COLOR_MASK_COLOR) ? "a true-colour" : "a greyscale";
    error = std::string(kind) +
            " PNG; the show needs an indexed-colour (palette) PNG: convert it to 256 colours "
            "with a palette first";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  image.width = int(png_get_image_width(png, info));
  image.height = int(png_get_image_height(png, info));
  // Checked before the pixel buffer is allocated; at one byte a pixel the limit keeps it to 4096 *
  // 4096 bytes, 16 MiB.
  if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096) {
    error = "unreasonable image size";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_packing(png);  // 1, 2 and 4-bit indices become one byte each
  png_set_interlace_handling(png);
  // Applies the two settings above, so they must precede it. Rows then take one byte per pixel,
  // which is the stride the row pointers below assume.
  png_read_update_info(png, info);
  image.indices.assign(std::size_t(image.width) * image.height, 0);
  for (int y = 0; y < image.height; ++y) rows.push_back(image.indices.data() + std::size_t(y) * image.width);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  image.palette.clear();
  // The entries belong to info and are copied before it is destroyed. There may be fewer than 256,
  // and pixel indices are not checked against that count here.
  for (int i = 0; i < count; ++i) image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
