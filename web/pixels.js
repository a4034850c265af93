// The picture's RGB bytes as the RGBA of a 2D canvas's image data, opaque:
// for the page's 2D context (present.js) and the worker's (present-worker.js).
export function rgbToRgba(rgb, rgba) {
  for (let i = 0, o = 0; i < rgb.length; i += 3, o += 4) {
    rgba[o] = rgb[i];
    rgba[o + 1] = rgb[i + 1];
    rgba[o + 2] = rgb[i + 2];
    rgba[o + 3] = 255;
  }
}
