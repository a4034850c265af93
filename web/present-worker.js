// The canvas drawn off the page's main thread (see workerPresenter in
// present.js): each picture arrives as RGB bytes and goes into the canvas's
// 2D context here at the worker's own animation frame, which hands it to the
// compositor without the page; the page sends the next once told it is drawn.
// A module worker, so that it shares the conversion with the page.
import { rgbToRgba } from './pixels.js';

let context = null;
let image = null;
let latest = null;  // the picture waiting for the next animation frame

let line = null;  // the canvas of the show's position line, and how it writes

self.onmessage = ({ data }) => {
  if (data.canvas) {
    context = data.canvas.getContext('2d', { alpha: false });
    return;
  }
  if (data.line) {
    line = { context: data.line.getContext('2d'), font: data.font, color: data.color, scale: data.scale };
    return;
  }
  if (data.words !== undefined) {
    writeLine(data.words);
    return;
  }
  if (data.read) {
    if (latest) paint();  // what was sent before the question
    const { width, height } = context.canvas;
    const pixels = context.getImageData(0, 0, width, height).data;
    self.postMessage({ pixels }, [pixels.buffer]);
    return;
  }
  const waiting = latest !== null;
  latest = data;
  if (waiting) return;
  if (self.requestAnimationFrame) self.requestAnimationFrame(paint);
  else paint();
};

// At the display's next animation frame: the picture into the canvas, and
// word to the page that the next may come.
function paint() {
  if (!latest) return;
  const { rgb, width, height } = latest;
  latest = null;
  if (!image || image.width !== width || image.height !== height) {
    context.canvas.width = width;
    context.canvas.height = height;
    image = new ImageData(width, height);
  }
  rgbToRgba(rgb, image.data);
  context.putImageData(image, 0, 0);
  // The bytes go back to be filled again: no garbage at every picture.
  self.postMessage({ drawn: true, rgb }, [rgb.buffer]);
}

// The position line: the words centred on its canvas, at its device pixels.
function writeLine(words) {
  if (!line) return;
  const { context: c, font, color, scale } = line;
  c.setTransform(scale, 0, 0, scale, 0, 0);
  c.clearRect(0, 0, c.canvas.width / scale, c.canvas.height / scale);
  c.font = font;
  c.fillStyle = color;
  c.textAlign = 'center';
  c.textBaseline = 'middle';
  c.fillText(words, c.canvas.width / scale / 2, c.canvas.height / scale / 2);
}
