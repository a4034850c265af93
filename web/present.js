// Puts the monitor's picture on the canvas with the least work the browser
// offers: the RGB bytes go straight into a WebGL texture, drawn at the
// picture's own size (the page scales the canvas with sharp pixels). Where
// WebGL is missing or drawn by the processor, a 2D context takes the picture
// as RGBA, in a worker where the browser can hand the canvas to one.
//
// The shaders below copy the texture as it is. Another look (a monitor's
// scanlines, say) is a second fragment shader in kLooks, drawn on a canvas
// of the screen's size instead of the picture's.

import { rgbToRgba } from './pixels.js';

const kVertexShader = `
attribute vec2 corner;
varying vec2 at;
void main() {
  at = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);  // the first row at the top
  gl_Position = vec4(corner, 0.0, 1.0);
}`;

const kLooks = {
  plain: `
precision mediump float;
uniform sampler2D picture;
varying vec2 at;
void main() { gl_FragColor = texture2D(picture, at); }`,
};

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
  return shader;
}

// A WebGL drawn by the processor (SwiftShader, llvmpipe) costs more than a
// 2D canvas.
function inSoftware(gl) {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  return /swiftshader|llvmpipe|softpipe|software/i.test(String(renderer));
}

function webglPresenter(canvas, look, evenInSoftware) {
  const probe = evenInSoftware ? null : document.createElement('canvas').getContext('webgl');
  if (probe && inSoftware(probe)) return null;
  probe?.getExtension('WEBGL_lose_context')?.loseContext();
  const gl = canvas.getContext('webgl', { alpha: false, antialias: false, depth: false, stencil: false,
                                          preserveDrawingBuffer: false, powerPreference: 'low-power' });
  if (!gl) return null;
  const program = gl.createProgram();
  gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, kVertexShader));
  gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, kLooks[look]));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
    [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
    gl.texParameteri(gl.TEXTURE_2D, name, value);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  let width = 0, height = 0;
  return {
    kind: 'webgl',
    draw(rgb, w, h) {
      if (w !== width || h !== height) {
        canvas.width = width = w;
        canvas.height = height = h;
        gl.viewport(0, 0, w, h);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, w, h, 0, gl.RGB, gl.UNSIGNED_BYTE, rgb);
      } else {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, w, h, gl.RGB, gl.UNSIGNED_BYTE, rgb);
      }
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    },
    // What the canvas shows, top row first, as RGBA; valid in the task that drew it.
    read() {
      const out = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, out);
      const flipped = new Uint8Array(out.length);
      const row = width * 4;
      for (let y = 0; y < height; ++y) flipped.set(out.subarray((height - 1 - y) * row, (height - y) * row), y * row);
      return flipped;
    },
  };
}

function canvas2dPresenter(canvas) {
  const context = canvas.getContext('2d', { alpha: false });
  let image = null;
  return {
    kind: '2d',
    draw(rgb, w, h) {
      if (!image || image.width !== w || image.height !== h) {
        canvas.width = w;
        canvas.height = h;
        image = context.createImageData(w, h);
      }
      rgbToRgba(rgb, image.data);
      context.putImageData(image, 0, 0);
    },
    read() {
      return new Uint8Array(context.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
    },
  };
}

// The canvas handed to a worker (present-worker.js), which draws into its
// 2D context: the page's thread only copies the bytes, and neither paints
// nor commits the canvas.
function workerPresenter(canvas) {
  if (!canvas.transferControlToOffscreen || !window.Worker) return null;
  // A browser that cannot start the worker as a module never asks for its
  // type: the picture is drawn on the page then.
  let asModule = false;
  const worker = new Worker('present-worker.js', { get type() { asModule = true; return 'module'; } });
  if (!asModule) {
    worker.terminate();
    return null;
  }
  const offscreen = canvas.transferControlToOffscreen();
  worker.postMessage({ canvas: offscreen }, [offscreen]);
  let size = [0, 0];
  let spare = null;  // the bytes of the last picture, back from the worker
  const presenter = {
    kind: 'worker',
    // The worker paces the pictures to its animation frames: the page sends
    // one when `busy` is false and hears through `whenReady` when it is.
    paced: true,
    busy: false,
    whenReady: null,
    draw(rgb, width, height) {
      const copy = spare && spare.length === rgb.length ? spare : new Uint8Array(rgb.length);
      spare = null;
      copy.set(rgb);
      size = [width, height];
      presenter.busy = true;
      worker.postMessage({ rgb: copy, width, height }, [copy.buffer]);
    },
    read() {
      return new Promise((resolve) => {
        const take = ({ data }) => {
          if (!data.pixels) return;
          worker.removeEventListener('message', take);
          resolve(new Uint8Array(data.pixels.buffer));
        };
        worker.addEventListener('message', take);
        worker.postMessage({ read: true });
      });
    },
    get width() { return size[0]; },
    get height() { return size[1]; },
    // A line of words drawn by the worker on a canvas of its own (the
    // show's position, once a second), so that it costs the page no
    // animation frame; returns the function that writes it.
    wordsOn(line, { font, color }) {
      const scale = devicePixelRatio;
      const box = getComputedStyle(line);
      line.width = Math.round(parseFloat(box.width) * scale);
      line.height = Math.round(parseFloat(box.height) * scale);
      const offscreenLine = line.transferControlToOffscreen();
      worker.postMessage({ line: offscreenLine, font, color, scale }, [offscreenLine]);
      return (text) => worker.postMessage({ words: text });
    },
  };
  worker.addEventListener('message', ({ data }) => {
    if (!data.drawn) return;
    spare = data.rgb;
    presenter.busy = false;
    presenter.whenReady?.();
  });
  return presenter;
}

// `kind`: 'auto' (WebGL where a graphics processor draws it; else a 2D
// context in a worker; else on the page), 'webgl' (WebGL wherever there is
// one), 'worker' or '2d'.
export function createPresenter(canvas, kind = 'auto', look = 'plain') {
  if (kind === 'worker') return workerPresenter(canvas) ?? canvas2dPresenter(canvas);
  if (kind !== '2d') {
    try {
      const presenter = webglPresenter(canvas, look, kind === 'webgl');
      if (presenter) return presenter;
    } catch (e) {
      // The canvas keeps its WebGL context: a fresh one takes the 2D context.
      console.info('WebGL is not usable here, drawing in 2D: ' + e.message);
      const fresh = canvas.cloneNode();
      canvas.replaceWith(fresh);
      return canvas2dPresenter(fresh);
    }
  }
  if (kind === 'auto') return workerPresenter(canvas) ?? canvas2dPresenter(canvas);
  return canvas2dPresenter(canvas);
}
