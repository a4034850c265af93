// The VGA-monitor look on the page: the program's own shader (the one the
// live window uses, in GLSL ES) drawn with WebGL 2 over the viewport, at the
// viewport's size in device pixels. The picture, its glow and the beam tables
// of the viewport's height (both made by the program) are its textures.

export class VgaLook {
  // No look where the browser has no WebGL 2 or the shader does not build
  // (`why` says which); `software` where WebGL is drawn by the processor
  // (SwiftShader, llvmpipe), which costs the show retraces.
  static create(canvas, module) {
    const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false });
    if (!gl) return { why: 'this browser has no WebGL 2' };
    try {
      const info = gl.getExtension('WEBGL_debug_renderer_info');
      const renderer = String(info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER));
      return { look: new VgaLook(gl, module), software: /swiftshader|llvmpipe|softpipe|software/i.test(renderer) };
    } catch (e) {
      return { why: e.message };
    }
  }

  constructor(gl, module) {
    this.gl = gl;
    this.module = module;
    const compile = (type, source) => {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS))
        throw new Error('the look\'s shader does not compile: ' + gl.getShaderInfoLog(shader));
      return shader;
    };
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl.VERTEX_SHADER, module.UTF8ToString(module._zd_look_shader(0))));
    gl.attachShader(program, compile(gl.FRAGMENT_SHADER, module.UTF8ToString(module._zd_look_shader(1))));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS))
      throw new Error('the look\'s shader does not link: ' + gl.getProgramInfoLog(program));
    gl.useProgram(program);
    this.program = program;
    this.viewport = gl.getUniformLocation(program, 'viewport');
    this.height = gl.getUniformLocation(program, 'drawableHeight');
    this.textures = ['picture', 'glow', 'beams', 'rows'].map((name, unit) => {
      gl.uniform1i(gl.getUniformLocation(program, name), unit);
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      return t;
    });
    this.tablesHeight = 0;
    this.vertexArray = gl.createVertexArray();
  }

  clear() {
    const { gl } = this;
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }

  // The picture of w x h (RGBA at `rgba` in the program's memory, its glow
  // at `glowAt`, by default the running show's) over the whole canvas, which
  // is the 4:3 viewport.
  draw(w, h, rgba, glowAt = this.module._zd_picture_glow()) {
    const { gl, module } = this;
    const canvas = gl.canvas;
    const glow = glowAt >> 2;
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[0]);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                  module.HEAPU8.subarray(rgba, rgba + w * h * 4));
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[1]);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB32F, w, h, 0, gl.RGB, gl.FLOAT,
                  module.HEAPF32.subarray(glow, glow + w * h * 3));
    if (this.tablesHeight !== canvas.height) {
      // The beam tables of this viewport height (the program's own).
      const beamsHigh = module._zd_look_tables(canvas.height);
      const rowsHigh = module._zd_look_table_rows_high();
      const beams = module._zd_look_table_beams() >> 2, rows = module._zd_look_table_rows() >> 2;
      gl.activeTexture(gl.TEXTURE2);
      gl.bindTexture(gl.TEXTURE_2D, this.textures[2]);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.R32F, 2048, beamsHigh, 0, gl.RED, gl.FLOAT,
                    module.HEAPF32.subarray(beams, beams + 2048 * beamsHigh));
      gl.activeTexture(gl.TEXTURE3);
      gl.bindTexture(gl.TEXTURE_2D, this.textures[3]);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RG32F, 1024, rowsHigh, 0, gl.RG, gl.FLOAT,
                    module.HEAPF32.subarray(rows, rows + 2 * 1024 * rowsHigh));
      this.tablesHeight = canvas.height;
    }
    for (let unit = 2; unit < 4; ++unit) {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, this.textures[unit]);
    }
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.useProgram(this.program);
    gl.uniform4i(this.viewport, 0, 0, canvas.width, canvas.height);
    gl.uniform1i(this.height, canvas.height);
    gl.bindVertexArray(this.vertexArray);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }
}

// The check of the look for the browser tests (?look-check=RETRACE&size=WxH):
// the shader's picture of that retrace against the program's reference;
// the result goes into the title as JSON.
export function checkLook(module, canvas, retrace, size, options) {
  const width = module.ccall('zd_look_check_picture', 'number', ['string', 'number'], [options, retrace]);
  if (width <= 0) throw new Error('no picture at retrace ' + retrace);
  const height = module._zd_look_check_height();
  const [w, h] = size.split('x').map(Number);
  canvas.width = w;
  canvas.height = h;
  const made = VgaLook.create(canvas, module);
  if (!made.look) throw new Error(made.why);
  made.look.draw(width, height, module._zd_look_check_rgba(), module._zd_look_check_glow());
  const gl = made.look.gl;
  const drawn = new Uint8Array(w * h * 4);
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, drawn);
  const at = module._zd_look_check_reference(w, h);
  const reference = module.HEAPU8.subarray(at, at + w * h * 3);
  let worst = 0, differing = 0;
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const d = ((h - 1 - y) * w + x) * 4;  // WebGL's rows run from the bottom
      const r = (y * w + x) * 3;
      for (let c = 0; c < 3; ++c) {
        const diff = Math.abs(drawn[d + c] - reference[r + c]);
        if (diff > worst) worst = diff;
        if (diff) ++differing;
      }
    }
  }
  return { retrace, width, height, size, worst, differing, values: w * h * 3,
           renderer: gl.getParameter(gl.RENDERER) };
}
