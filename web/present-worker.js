// The canvas drawn off the page's main thread (see workerPresenter in
// present.js): each picture arrives as RGB bytes and goes into the canvas's
// 2D context here, which hands it to the compositor without the page.
let context = null;
let image = null;

self.onmessage = ({ data }) => {
  if (data.canvas) {
    context = data.canvas.getContext('2d', { alpha: false });
    return;
  }
  if (data.read) {
    const { width, height } = context.canvas;
    const pixels = context.getImageData(0, 0, width, height).data;
    self.postMessage({ pixels }, [pixels.buffer]);
    return;
  }
  const { rgb, width, height } = data;
  if (!image || image.width !== width || image.height !== height) {
    context.canvas.width = width;
    context.canvas.height = height;
    image = new ImageData(width, height);
  }
  const out = image.data;
  for (let i = 0, o = 0; i < rgb.length; i += 3, o += 4) {
    out[o] = rgb[i];
    out[o + 1] = rgb[i + 1];
    out[o + 2] = rgb[i + 2];
    out[o + 3] = 255;
  }
  context.putImageData(image, 0, 0);
};
