// The page's half of the browser host (src/hosts/browser/browser.cpp has the
// other): the program's waits, the canvas, the sound output, keys, taps and
// the user's own data files. With ?capture the page runs the headless host
// instead and shows the capture log; with ?embed only the picture.
import { StreamQueue } from './audio-queue.js';
import { VgaLook, checkLook } from './look.js';
import { createPresenter } from './present.js';

// The page's address; a seek, Play again and the look change it (without
// a reload) so that it says what plays.
const params = new URLSearchParams(location.search);
// The page's own words in the address; every other one is an option of the
// program (?no-vesa&xms-kb=512&start=RunCredits&answers=5000).
const kPageWords = new Set(['capture', 'embed', 'present', 'look', 'look-check', 'size']);
const embedded = params.has('embed');
const setAddress = () => {
  const query = params.toString();
  history.replaceState(null, '', location.pathname + (query ? '?' + query : '') + location.hash);
};

// The programs' shared options from the page's address, one argument a line.
function options(extra = []) {
  const args = [];
  for (const [name, value] of params) {
    if (kPageWords.has(name)) continue;
    args.push('--' + name);
    if (value !== '') args.push(value);
  }
  return [...args, ...extra].join('\n');
}
const $ = (id) => document.getElementById(id);
const status = (text) => { $('status').textContent = text; };
const setState = (state) => { document.body.dataset.state = state; };
let soundProblem = '';  // why the page has no sound, shown with the show's end
const noSound = (e) => {
  soundProblem = 'No sound: ' + e.message + '.';
  status(soundProblem);
};

// What failed, said on the picture, with what a visitor can do; the
// toolchain's own words only in the browser's console.
const kReload = 'Reload the page. If it happens again, the site\'s files are incomplete or damaged: please tell the site\'s owner.';
function failed(what, todo = kReload, detail = '') {
  if (detail) console.info('Zephyr Dive: ' + detail);
  $('failure-what').textContent = what;
  $('failure-do').textContent = todo;
  setState('failed');
}

// ---- the program's waits ----------------------------------------------------

// Zero-delay turns of the event loop. A timer set from such a turn is not
// held to the minimum delay of timers nested in timers.
const turns = new MessageChannel();
let turnQueue = [];
turns.port1.onmessage = () => {
  const due = turnQueue;
  turnQueue = [];
  for (const f of due) f();
};
const nextTurn = (f) => {
  turnQueue.push(f);
  turns.port2.postMessage(0);
};

let stopping = false;  // a run is being ended: every wait returns at once

// Nothing plays: loading, waiting for the first key, the dialogue (before
// the show's first picture), an end. A new version of the site is taken
// then by reloading.
const nothingPlayed = () => {
  const state = document.body.dataset.state;
  return state === 'loading' || state === 'waiting' || state === 'ended' || state === 'failed' ||
         (state === 'dialogue' && !host.stats.showStartedAt);
};
let keyWaiter = null;

const host = {
  stats: { events: [], retraces: 0, showRetraces: 0, showStartedAt: 0, lost: 0, lostAt: [], lastKeyAt: 0, maxLateMs: 0, firstRetraceAt: 0, lastRetraceAt: 0,
           firstPromptAt: 0, prompts: 0, pictures: 0, animationFrames: 0, underruns: 0,
           aheadRetrace: 0, liveFrom: -1, liveAt: 0, runs: 0, lostRetraces: [] },

  // A timer for the whole milliseconds to the deadline: the wait ends at
  // most a millisecond or so late (far below a retrace) instead of spinning
  // through the last fraction of one, so that an idle page sleeps.
  sleepUntil(deadline) {
    return new Promise((resolve) => {
      const check = () => {
        topUpSound();
        const left = deadline - performance.now();
        if (left <= 0 || stopping) resolve();
        else nextTurn(() => setTimeout(check, Math.ceil(left)));
      };
      check();
    });
  },

  waitForKey() {
    return new Promise((resolve) => {
      if (stopping) return resolve();
      const timer = setTimeout(() => { keyWaiter = null; resolve(); }, 100);
      keyWaiter = () => { clearTimeout(timer); keyWaiter = null; resolve(); };
    });
  },

  prompt() {
    if (!host.stats.firstPromptAt) host.stats.firstPromptAt = performance.now();
    ++host.stats.prompts;
    document.body.dataset.prompt = String(host.stats.prompts);
    if (document.body.dataset.state === 'ahead') setState('dialogue');
  },

  // Running ahead to the start point: one turn of the event loop, so that
  // the page shows how far it is.
  yieldTurn(retrace) {
    if (document.body.dataset.state !== 'ahead' && !('prompt' in document.body.dataset)) setState('ahead');
    host.stats.aheadRetrace = retrace;
    return new Promise((resolve) => nextTurn(resolve));
  },

  live(retrace) {
    host.stats.liveFrom = retrace;
    host.stats.liveAt = performance.now();
    setState('show');
  },

  // A worker that paces itself takes the picture at once when it is free
  // (the page then asks for no animation frames of its own); else at the
  // page's next animation frame.
  pictureChanged() {
    if (presenter?.paced && !lookOn) {
      if (!presenter.busy) draw();
      return;
    }
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(draw);
    }
  },

  retrace(n, lateMs, graphics) {
    const s = host.stats;
    if (n >= positionAt) showPosition(n);
    const now = performance.now();
    const began = now - lateMs;
    if (s.retraces === 0) s.firstRetraceAt = began;
    s.lastRetraceAt = began;
    s.retraces = n + 1;
    // The show runs from its first graphics picture (before it, the dialogue
    // and the loading wait for other things); a retrace seen only after the
    // next one had begun was missed.
    if (!graphics) return;
    if (!s.showStartedAt) {
      s.showStartedAt = now;
      if (document.body.dataset.state === 'dialogue') setState('show');
    }
    if (began < s.showStartedAt) return;
    ++s.showRetraces;
    s.maxLateMs = Math.max(s.maxLateMs, lateMs);
    if (lateMs >= 1000 * 359200 / 25175000) {
      if (s.lost++ < 20) s.lostAt.push([n, Math.round(lateMs)]);
      s.lostRetraces.push(n);
    }
  },

  // The show's events (scenes and their phases) with their retraces, as in
  // the capture log.
  trace(n, text) {
    host.stats.events.push([n, text]);
    if (text.startsWith('scene ')) {
      if (showBegan < 0) showBegan = n;
      scene = text.slice(6);
      showPosition(n);
    }
  },

  consoleClear() { $('console').textContent = ''; },
  consoleLine(text) { $('console').textContent += text + '\n'; },

  audioOpen: (rate, channels) => sound.open(rate, channels),
  audioClose: () => sound.close(),
  audioHeard: () => sound.heard(),
};
window.zdStats = host.stats;
window.zdSound = () => ({ state: sound.ctx ? sound.ctx.state : 'none', heard: sound.heard(),
                          rate: sound.rate, underruns: host.stats.underruns,
                          gain: sound.gain ? sound.gain.gain.value : null });

// ---- sound -----------------------------------------------------------------

// The card's stream, rendered by the program a little ahead of what is heard
// and played by an AudioWorklet (or, without one, a script processor). The
// heard position comes from the output's timestamps: the stream sample that
// began at a known sample of the audio context, plus the context's samples
// that have reached the speakers since.
// The output's queue is topped up to kAheadSeconds once it has fallen below
// kLowSeconds: a few larger chunks instead of one at every wake-up.
const kAheadSeconds = 0.09;
const kLowSeconds = 0.05;
const kStartTimeoutMs = 2000;
const sound = {
  ctx: null, node: null, gain: null, queue: null, rate: 0, channels: 0,
  delivered: 0, mapping: null, heardSamples: 0, ready: null,

  // Starting an audio context and loading its worklet takes a while (a
  // fifth of a second or more): the first key of the dialogue starts one at
  // the most common card rate, so that the show need not wait for it.
  prepare(rate) {
    if (this.ctx && this.ctx.sampleRate === rate) return this.ready;
    if (this.ctx) this.ctx.close();
    if (!window.AudioContext) throw new Error('this browser has no Web Audio');
    this.ctx = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    const ctx = this.ctx;
    // The volume is a gain after the stream: the stream's samples stay the program's.
    this.gain = ctx.createGain();
    this.gain.gain.value = volume.gain();
    this.ready = ctx.audioWorklet ? ctx.audioWorklet.addModule('audio-worklet.js') : Promise.resolve();
    this.ready.catch(() => {});
    return this.ready;
  },

  async open(rate, channels) {
    this.close();
    try {
      await this.prepare(rate);
      const ctx = this.ctx;
      if (ctx.audioWorklet) {
        this.node = new AudioWorkletNode(ctx, 'zd-stream', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
          processorOptions: { channels } });
        this.node.port.onmessage = (e) => {
          this.mapping = e.data;
          host.stats.underruns = e.data.gaps;
        };
      } else {
        this.queue = new StreamQueue(channels);
        this.node = ctx.createScriptProcessor(1024, 0, channels);
        this.node.onaudioprocess = (e) => {
          const out = [];
          for (let c = 0; c < channels; ++c) out.push(e.outputBuffer.getChannelData(c));
          const before = this.queue.played;
          const done = this.queue.pull(out);
          if (done > 0)
            this.mapping = { stream: before, sample: Math.round(e.playbackTime * rate),
                             played: this.queue.played };
          if (done < out[0].length && this.delivered > 0) ++host.stats.underruns;
        };
      }
      this.route();
      this.rate = rate;
      this.channels = channels;
      this.delivered = 0;
      this.heardSamples = 0;
      this.mapping = null;
      if (ctx.state !== 'running') {
        await Promise.race([ctx.resume(), new Promise((r) => setTimeout(r, kStartTimeoutMs))]);
        if (ctx.state !== 'running') throw new Error('the browser did not start the sound');
      }
      topUpSound();
      return 1;
    } catch (e) {
      noSound(e);
      this.close();
      return 0;
    }
  },

  // The stream's node to the speakers, through the gain only when it is not
  // 1 (at full volume the audio thread has no gain to run).
  route() {
    const through = this.gain.gain.value !== 1;
    this.gain.disconnect();
    if (through) this.gain.connect(this.ctx.destination);
    if (!this.node) return;
    this.node.disconnect();
    this.node.connect(through ? this.gain : this.ctx.destination);
  },

  close() {
    if (this.node) this.node.disconnect();
    this.node = null;
    this.queue = null;
    this.rate = 0;
  },

  // The context's samples at the speakers now.
  outputSample() {
    const ctx = this.ctx;
    const stamp = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0)
      return (stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000) * this.rate;
    return (ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0)) * this.rate;
  },

  heard() {
    if (!this.node || !this.mapping || this.ctx.state !== 'running') return this.heardSamples;
    const m = this.mapping;
    const estimate = m.stream + (this.outputSample() - m.sample);
    const heard = Math.floor(Math.min(estimate, this.delivered));
    if (heard > this.heardSamples) this.heardSamples = heard;  // never runs backwards
    return this.heardSamples;
  },

  // Stream samples the output has taken so far (it plays them some tens of
  // milliseconds later).
  taken() {
    const m = this.mapping;
    if (!m) return 0;
    const estimate = m.stream + (this.ctx.currentTime * this.rate - m.sample);
    return Math.min(Math.max(estimate, m.played), this.delivered);
  },

  // Keeps the output's queue a few wake-ups of the program long.
  topUp(module) {
    if (!this.node) return;
    const queued = this.delivered - this.taken();
    if (queued >= kLowSeconds * this.rate) return;
    let count = Math.ceil(kAheadSeconds * this.rate - queued);
    count = Math.ceil(count / 128) * 128;
    const channels = this.channels;
    const sixteen = module._zd_audio_sixteen_bit() !== 0;
    const at = module._zd_audio_render(count);
    if (!at) return;
    const chunk = [];
    for (let c = 0; c < channels; ++c) chunk.push(new Float32Array(count));
    if (sixteen) {
      const values = new Int16Array(module.HEAPU8.buffer, at, count * channels);
      for (let s = 0, i = 0; s < count; ++s)
        for (let c = 0; c < channels; ++c) chunk[c][s] = values[i++] / 32768;
    } else {
      const values = module.HEAPU8.subarray(at, at + count * channels);
      for (let s = 0, i = 0; s < count; ++s)
        for (let c = 0; c < channels; ++c) chunk[c][s] = (values[i++] - 128) / 128;
    }
    if (this.queue) this.queue.push(chunk);
    else this.node.port.postMessage(chunk, chunk.map((a) => a.buffer));
    this.delivered += count;
  },
};

let module = null;
const topUpSound = () => { if (module) sound.topUp(module); };

// Mute (the button, M) and the volume (the slider), kept between visits.
// They set the output's gain only, never the stream's samples.
const volume = {
  level: 100,
  muted: false,
  load() {
    try {
      const level = Number(localStorage.getItem('zd-volume'));
      if (localStorage.getItem('zd-volume') !== null && level >= 0 && level <= 100) this.level = level;
      this.muted = localStorage.getItem('zd-muted') === '1';
    } catch { /* no storage here: the defaults */ }
    this.show();
  },
  gain() { return this.muted ? 0 : (this.level / 100) ** 2; },
  set(level, muted) {
    this.level = level;
    this.muted = muted;
    try {
      localStorage.setItem('zd-volume', String(level));
      localStorage.setItem('zd-muted', muted ? '1' : '0');
    } catch { /* kept for this visit only */ }
    if (sound.gain) {
      sound.gain.gain.value = this.gain();
      sound.route();
    }
    this.show();
  },
  show() {
    $('mute').setAttribute('aria-pressed', String(this.muted));
    $('mute').textContent = this.muted ? 'Muted' : 'Mute';
    $('volume').value = String(this.level);
    $('volume').setAttribute('aria-valuetext', this.muted ? `${this.level}%, muted` : `${this.level}%`);
  },
};
volume.load();
$('mute').addEventListener('click', () => volume.set(volume.level, !volume.muted));
$('volume').addEventListener('input', () => volume.set(Number($('volume').value), false));
// ---- the picture -------------------------------------------------------------

// ?present=webgl or ?present=2d chooses how the picture is drawn (see present.js).
let presenter = null;
let drawPending = false;
let drawnSequence = -1;

// The VGA-monitor look (?look=vga, the button, Alt+V): drawn by WebGL 2 on a
// canvas of its own at the picture's size in device pixels.
const lookCanvas = $('look-screen');
let vgaLook = null;
let lookOn = false;
let lookSize = '';
let lookNote = '';  // what the status line says of the look while it is on

function setLook(on) {
  if (on && !vgaLook && module) {
    const made = VgaLook.create(lookCanvas, module);
    if (!made.look) {
      status('The VGA look is not available here: ' + made.why + '.');
      on = false;
    } else if (made.software) {
      lookNote = 'The VGA look is drawn by the processor here (WebGL without a graphics processor): ' +
                 'the show may miss retraces; the button turns it off.';
    }
    vgaLook = made.look ?? null;
  }
  if (lookNote) status(on ? lookNote : '');
  lookOn = on;
  document.body.classList.toggle('look-vga', on);
  $('look-button').setAttribute('aria-pressed', String(on));
  if (on) params.set('look', 'vga');
  else params.delete('look');
  setAddress();
  drawnSequence = -1;
  host.pictureChanged();
}

// The look's canvas follows the picture's size on the screen.
function lookCanvasResized() {
  const box = $('picture').getBoundingClientRect();
  const w = Math.max(1, Math.round(box.width * devicePixelRatio));
  const h = Math.max(1, Math.round(box.height * devicePixelRatio));
  if (`${w}x${h}` === lookSize) return false;
  lookSize = `${w}x${h}`;
  lookCanvas.width = w;
  lookCanvas.height = h;
  return true;
}
// A new size (full screen, a turned phone) draws the look again.
new ResizeObserver(() => { if (lookOn) host.pictureChanged(); }).observe($('picture'));

// The newest picture, at the animation frame after the host said it changed.
function draw() {
  drawPending = false;
  ++host.stats.animationFrames;
  if (!module) return;
  const sequence = module._zd_picture_sequence();
  const resized = lookOn && lookCanvasResized();
  if (sequence === drawnSequence && !resized) return;
  drawnSequence = sequence;
  const w = module._zd_picture_width();
  const h = module._zd_picture_height();
  document.body.classList.toggle('text-picture', w > 0);
  if (w === 0) {
    if (vgaLook) vgaLook.clear();
    return;
  }
  if (lookOn) {
    const began = performance.now();
    vgaLook.draw(w, h, module._zd_picture_rgba());
    host.stats.lookMs = (host.stats.lookMs ?? 0) + (performance.now() - began);
    host.stats.lookFrames = (host.stats.lookFrames ?? 0) + 1;
    ++host.stats.pictures;
    return;
  }
  const at = module._zd_picture_rgb();
  presenter.draw(module.HEAPU8.subarray(at, at + w * h * 3), w, h);
  ++host.stats.pictures;
}

// For the tests: the picture on the canvas now, drawn again and read back,
// with the retrace it came at.
window.zdCanvasPicture = async () => {
  drawnSequence = -1;
  draw();
  const [retrace, width, height] = [module._zd_picture_retrace(), module._zd_picture_width(), module._zd_picture_height()];
  const pixels = await presenter.read();
  let text = '';
  for (let i = 0; i < pixels.length; i += 8192) text += String.fromCharCode(...pixels.subarray(i, i + 8192));
  return { retrace, width, height, rgba: btoa(text), kind: presenter.kind };
};

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else {
    // In full screen only the picture is there to take the keys.
    $('frame').focus({ preventScroll: true });
    $('frame').requestFullscreen?.().catch(() => status('Full screen is not available here'));
  }
}

// ---- keys and taps ---------------------------------------------------------

const kModifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock',
  'NumLock', 'ScrollLock', 'Fn', 'Hyper', 'Super']);
const kNamedKeys = { Enter: 13, Escape: 27, Backspace: 8 };
let dialogueKeys = '';  // the visitor's answers, for a link to a moment and Play again

// The browser starts the sound only from a key or a tap: the first one
// starts an audio context at the most common card rate, so that the show
// need not wait for it.
function wakeSound() {
  try {
    if (!sound.ctx) sound.prepare(44100);
    else if (sound.ctx.state === 'suspended' && !document.body.classList.contains('paused')) sound.ctx.resume();
  } catch (e) {
    noSound(e);
  }
}

// A key or a tap for the show. While it is paused, it only goes on.
function press(code) {
  if (document.body.dataset.state === 'waiting') {
    wakeSound();
    run(dataDir);
    return;
  }
  if (!module || !running) return;
  if (module._zd_key(code)) {
    showPaused(false);
    return;
  }
  if (!host.stats.showStartedAt) host.stats.lastKeyAt = performance.now();
  if ('prompt' in document.body.dataset) dialogueKeys += String.fromCharCode(code);
  delete document.body.dataset.prompt;
  wakeSound();
  if (keyWaiter) keyWaiter();
}

function showPaused(paused) {
  document.body.classList.toggle('paused', paused);
  $('pause').textContent = paused ? 'Go on' : 'Pause';
  if (sound.ctx) (paused ? sound.ctx.suspend() : sound.ctx.resume()).catch(() => {});
}

// The Pause key stops clock, pictures and music together, and starts them
// again; the show never sees it.
function togglePause() {
  if (!module || !running) return;
  showPaused(module._zd_toggle_pause() !== 0);
}

// The show takes keys while its picture has the focus (or nothing has it);
// Tab and Shift+Tab move the focus as on any page. The page's own keys
// (Pause, Alt+Enter, Alt+V, M) work wherever the focus is, but in a field.
window.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
  if (e.key === 'Pause') {
    e.preventDefault();
    if (!e.repeat) togglePause();
    return;
  }
  if (e.altKey && e.key === 'Enter') {
    e.preventDefault();
    toggleFullScreen();
    return;
  }
  if (e.altKey && e.code === 'KeyV') {
    e.preventDefault();
    if (!e.repeat) setLook(!lookOn);
    return;
  }
  if (e.repeat || kModifiers.has(e.key) || e.key === 'Tab') return;
  if (e.ctrlKey || e.metaKey || e.altKey) return;  // the browser's own shortcuts
  if (e.key === 'm' || e.key === 'M') {
    e.preventDefault();
    volume.set(volume.level, !volume.muted);
    return;
  }
  const focus = document.activeElement;
  if (focus && focus !== document.body && !$('frame').contains(focus)) return;
  if (focus instanceof HTMLButtonElement) return;  // Play again on the picture
  if (document.body.dataset.state === 'ended' || document.body.dataset.state === 'failed') return;
  e.preventDefault();
  const code = e.key.length === 1 ? e.key.charCodeAt(0) : (kNamedKeys[e.key] ?? 32);
  press(code < 128 ? code : 32);
});
// A tap is a key; a mouse click only gives the picture the focus (and
// while paused goes on).
$('frame').addEventListener('pointerdown', (e) => {
  if (e.target instanceof HTMLButtonElement) return;
  if (e.pointerType !== 'mouse' || document.body.dataset.state === 'waiting' ||
      document.body.classList.contains('paused')) {
    e.preventDefault();
    press(32);
  }
});
$('frame').addEventListener('click', () => $('frame').focus());
for (const button of $('keypad').querySelectorAll('button')) {
  const key = button.dataset.key;
  button.addEventListener('click', () => press(key.length === 1 ? key.charCodeAt(0) : Number(key)));
}
$('fullscreen').addEventListener('click', toggleFullScreen);
$('pause').addEventListener('click', togglePause);
$('look-button').addEventListener('click', () => setLook(!lookOn));
$('choose-files').addEventListener('click', () => $('files').click());
$('choose-folder').addEventListener('click', () => $('folder').click());
// After a click with the mouse or a tap on a control, keys go to the show
// again; a control worked from the keyboard keeps the focus.
for (const button of document.querySelectorAll('#controls button, #keypad button, #go'))
  button.addEventListener('click', (e) => { if (e.detail > 0) $('frame').focus({ preventScroll: true }); });
for (const button of document.querySelectorAll('.again'))
  button.addEventListener('click', playAgain);

// ---- where the show stands -------------------------------------------------------

// The stand-in show's scenes with their first retraces and its end, from the
// capture log the build ran (the same show on a virtual clock).
const kRetraceHz = 25175000 / 359200;
const timeline = (() => {
  try {
    const t = JSON.parse(document.querySelector('meta[name="zd-timeline"]')?.content || 'null');
    return t && Array.isArray(t.scenes) && t.scenes.length ? t : null;
  } catch {
    return null;
  }
})();
let showBegan = -1;   // the retrace of this run's first scene
let scene = '';       // the scene it is in
let positionAt = Infinity;  // the next retrace at which the line changes
// Where the picture's worker draws the line on a canvas of its own: the
// function that writes it there (a line of the page would cost the page's
// thread an animation frame every second, which it otherwise never draws).
let writeWhere = null;
const sceneName = (step) => step.replace(/^Run/, '').replace(/(?<=[a-z])(?=[A-Z])/g, ' ').toLowerCase()
  .replace(/^./, (c) => c.toUpperCase());
const clock = (retraces) => {
  const seconds = Math.max(0, Math.floor(retraces / kRetraceHz));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
};
// The retrace of a whole run from its start that retrace n of this run is at.
const showRetrace = (n) => n - showBegan + (timeline ? timeline.scenes[0][1] : 0);

// Once a second: the scene and the time in the show, of its whole length
// (the stand-in show's; with your own files the time alone).
function showPosition(n) {
  if (showBegan < 0) return;
  const at = showRetrace(n);
  const whole = timeline && dataDir === '/data' ? ' / ' + clock(timeline.end) : '';
  const words = `${sceneName(scene)} · ${clock(at)}${whole}`;
  if (writeWhere) {
    writeWhere(words);
    $('where-line').setAttribute('aria-label', words);
  } else {
    $('where').textContent = words;
  }
  positionAt = n + Math.ceil(kRetraceHz * (Math.floor(at / kRetraceHz) + 1)) - at;
  $('position').hidden = false;
}

if (timeline) {
  for (const [step, retrace] of timeline.scenes) {
    const option = document.createElement('option');
    option.value = step;
    option.textContent = `${sceneName(step)} (${clock(retrace)})`;
    $('seek').append(option);
  }
}
// The start of a scene: the run ahead of ?start= to it, with the same answers.
$('go').addEventListener('click', () => {
  params.set('start', $('seek').value);
  const answers = answersGiven();
  if (answers) params.set('answers', answers);
  setAddress();
  wakeSound();
  run(dataDir);
});

// The answers of this run: the address's, else the keys typed at the dialogue.
const answersGiven = () => params.get('answers') || dialogueKeys;

// ---- a link to this moment -------------------------------------------------------

// The page's address with the retrace the show is at (that of a whole run
// from its start) and the dialogue's answers, so that the link goes straight
// there.
function momentLink() {
  const url = new URL(location.href);
  const now = module._zd_retrace();
  url.searchParams.set('start', String(showBegan >= 0 ? showRetrace(now) : now));
  if (!url.searchParams.has('answers') && dialogueKeys) url.searchParams.set('answers', dialogueKeys);
  return url.href;
}

$('moment').addEventListener('click', async () => {
  const link = momentLink();
  $('moment-url').value = link;
  $('moment-link').hidden = false;
  try {
    await navigator.clipboard.writeText(link);
    $('moment-note').textContent = 'Copied.';
  } catch {
    $('moment-note').textContent = 'Copy it from the box.';
    $('moment-url').select();
  }
});

// ---- running the show ----------------------------------------------------------

let running = null;  // the promise of the run in progress
let runCount = 0;
let dataDir = '/data';

// The whole show again from its start, with the same answers.
function playAgain() {
  const answers = answersGiven();
  params.delete('start');
  if (answers) params.set('answers', answers);
  setAddress();
  wakeSound();
  run(dataDir);
}

async function run(dir) {
  dataDir = dir;
  if (running) {
    stopping = true;
    if (keyWaiter) keyWaiter();
    module._zd_request_stop();
    await running.catch(() => {});
  }
  stopping = false;
  $('console').textContent = '';
  document.body.classList.remove('paused');
  $('pause').textContent = 'Pause';
  $('moment-link').hidden = true;
  $('position').hidden = true;
  dialogueKeys = '';
  showBegan = -1;
  positionAt = Infinity;
  setState('dialogue');
  host.stats.showStartedAt = 0;
  status(dir === '/data' ? (lookOn ? lookNote : '') : 'Your files');
  if (params.has('start')) $('ahead-to').textContent = params.get('start');
  const thisRun = ++runCount;
  running = module.ccall('zd_run_live', 'number', ['string'], [options(['--data', dir])],
                         { async: true });
  const code = await running;
  if (thisRun !== runCount) return;
  running = null;
  sound.close();
  delete document.body.dataset.prompt;
  document.body.classList.remove('paused');
  setState('ended');
  document.body.dataset.exitCode = String(code);
  ++host.stats.runs;
  const endless = module.UTF8ToString(module._zd_endless_wait());
  if (code < 0) status('The show cannot start: ' + module.UTF8ToString(module._zd_last_error()));
  else status((code === 0 ? 'The show has ended.' : `The show has ended (exit status ${code}).`) +
              (endless ? ` It did not reach ${params.get('start')}: ${endless}.` : '') +
              (soundProblem ? ' ' + soundProblem : ''));
  if (!embedded) $('again').focus();
}

// ---- the user's own files ------------------------------------------------------

let userRuns = 0;

// The files into a folder of their own, each under the name the show asks
// for when the names differ only in case; returns the folder.
async function writeUserFiles(files) {
  const known = module.FS.readdir('/data').filter((n) => n !== '.' && n !== '..');
  const dir = `/user${++userRuns}`;
  module.FS.mkdir(dir);
  for (const file of files) {
    const base = file.name.split('/').pop();
    const name = known.find((n) => n.toLowerCase() === base.toLowerCase()) ?? base;
    module.FS.writeFile(`${dir}/${name}`, new Uint8Array(await file.arrayBuffer()));
  }
  return dir;
}

// Files from a drop or a chooser: the show on them, or with ?capture the
// capture of them.
async function useFiles(files) {
  if (files.length === 0 || !module) return;
  let dir;
  try {
    dir = await writeUserFiles(files);
  } catch (e) {
    const why = e && e.message ? e.message : String(e);
    if (params.has('capture')) captureFailed('your files cannot be read: ' + why);
    else status('Your files cannot be read: ' + why);
    return;
  }
  if (params.has('capture')) {
    runCapture(['--data', dir]);
    return;
  }
  $('standin').hidden = false;
  run(dir);
}

async function filesOfEntry(entry) {
  if (entry.isFile) return [await new Promise((ok, fail) => entry.file(ok, fail))];
  if (!entry.isDirectory) return [];
  const reader = entry.createReader();
  const all = [];
  for (;;) {
    const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
    if (batch.length === 0) break;
    for (const child of batch) all.push(...await filesOfEntry(child));
  }
  return all;
}

for (const id of ['files', 'folder', 'capture-files'])
  $(id).addEventListener('change', (e) => { useFiles([...e.target.files]); e.target.value = ''; });
$('standin').addEventListener('click', () => { $('standin').hidden = true; run('/data'); });
window.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dropping'); });
window.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
window.addEventListener('drop', async (e) => {
  e.preventDefault();
  document.body.classList.remove('dropping');
  const entries = [...e.dataTransfer.items].map((i) => i.webkitGetAsEntry?.()).filter(Boolean);
  const files = [];
  try {
    if (entries.length > 0) for (const entry of entries) files.push(...await filesOfEntry(entry));
    else files.push(...e.dataTransfer.files);
  } catch (error) {
    status('Your files cannot be read: ' + error.message);
    return;
  }
  useFiles(files);
});

// ---- the capture log -------------------------------------------------------

function capture(extra) {
  document.title = 'capture running';
  $('capture-state').textContent = 'running';
  $('capture-choose').hidden = true;
  const code = module.ccall('zd_run_capture', 'number', ['string', 'string'],
                            [options(extra), '/capture.log']);
  if (code < 0) throw new Error(module.UTF8ToString(module._zd_last_error()));
  $('capture-log').textContent = module.FS.readFile('/capture.log', { encoding: 'utf8' });
  $('capture-audio').textContent = module.UTF8ToString(module._zd_capture_audio());
  // The log is kept either way; a show that did not end normally is a
  // failed capture, with the program's status and why.
  if (code !== 0) {
    const why = module.UTF8ToString(module._zd_capture_failure());
    captureFailed(`exit status ${code}` + (why ? ': ' + why : ''));
    return;
  }
  $('capture-state').textContent = 'done';
  document.title = 'capture done';
}

// On a turn of its own, so that the page shows that it runs.
function runCapture(extra = []) {
  setTimeout(() => {
    try {
      capture(extra);
    } catch (e) {
      captureFailed(e && e.message ? e.message : String(e));
    }
  }, 0);
}

function captureFailed(message) {
  $('capture-state').textContent = 'failed: ' + message;
  document.title = 'capture failed: ' + message;
}

// ---- loading -------------------------------------------------------------------

const kMB = (n) => (n / 1048576).toFixed(1);

// A load that failed, with what a visitor can do about it.
class LoadFailure extends Error {
  constructor(what, todo = kReload, detail = '') {
    super(what);
    this.todo = todo;
    this.detail = detail;
  }
}

// The build's sizes and SHA-256 hashes of the program and its data.
const kBuilt = (() => {
  try {
    return JSON.parse(document.querySelector('meta[name="zd-files"]')?.content || '{}');
  } catch {
    return {};
  }
})();

// A file as the build made it: its size, and its hash where the browser
// can take one (crypto.subtle, on https and localhost).
async function checkBuilt(name, buffer) {
  const built = kBuilt[name];
  if (!built) return;
  if (buffer.byteLength !== built.bytes)
    throw new LoadFailure(`The site's file ${name} is incomplete (${buffer.byteLength.toLocaleString('en')} of its ` +
                          `${built.bytes.toLocaleString('en')} bytes arrived).`);
  if (!globalThis.crypto?.subtle) return;
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  const hex = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
  if (hex !== built.sha256) throw new LoadFailure(`The site's file ${name} is damaged: it is not the one this page was built with.`);
}

// The program and its data, fetched with their bytes counted for the
// loading line and checked; the loader then takes them from memory. The
// first failure stops the other download.
async function fetchAll(names) {
  const loaded = names.map(() => 0);
  const totals = names.map((name) => kBuilt[name]?.bytes ?? 0);
  const abort = new AbortController();
  const show = () => {
    if (abort.signal.aborted) return;
    const done = loaded.reduce((a, b) => a + b, 0);
    const total = totals.every((t) => t > 0) ? totals.reduce((a, b) => a + b, 0) : 0;
    $('loading').textContent = total ? `Loading… ${kMB(done)} of ${kMB(total)} MB` : `Loading… ${kMB(done)} MB`;
  };
  const one = async (name, i) => {
    let response;
    try {
      response = await fetch(name, { signal: abort.signal });
    } catch (e) {
      throw new LoadFailure(`The show could not be downloaded (${name}).`,
                            'Check the connection and reload the page.', e.message);
    }
    if (!response.ok)
      throw new LoadFailure(`The site's file ${name} is missing (the server answers ${response.status}` +
                            (response.statusText ? ' ' + response.statusText : '') + ').');
    // A compressed transfer's length is not the length of what it holds.
    if (!totals[i] && !response.headers.get('Content-Encoding'))
      totals[i] = Number(response.headers.get('Content-Length')) || 0;
    let whole;
    try {
      if (!response.body) {
        whole = await response.arrayBuffer();
      } else {
        const parts = [];
        const reader = response.body.getReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          parts.push(value);
          loaded[i] += value.length;
          show();
        }
        const bytes = new Uint8Array(loaded[i]);
        let at = 0;
        for (const part of parts) {
          bytes.set(part, at);
          at += part.length;
        }
        whole = bytes.buffer;
      }
    } catch (e) {
      throw new LoadFailure(`The download of ${name} broke off.`, 'Check the connection and reload the page.', e.message);
    }
    await checkBuilt(name, whole);
    return whole;
  };
  try {
    return await Promise.all(names.map(one));
  } catch (e) {
    abort.abort();
    throw e;
  }
}

// The program from its bytes; a program that does not compile is a damaged
// file, and the toolchain's words for it go to the console only.
async function startProgram(wasm, data) {
  if (typeof WebAssembly !== 'object')
    throw new LoadFailure('This browser cannot run WebAssembly, which the show needs.',
                          'Open the page in a current browser (or turn WebAssembly on).');
  if (typeof ZephyrDive !== 'function')
    throw new LoadFailure('The site\'s file zephyrdive.js is missing or damaged.');
  try {
    return await ZephyrDive({ zdHost: host, wasmBinary: wasm, getPreloadedPackage: () => data,
                              printErr: (text) => console.info(text) });
  } catch (e) {
    const why = e && e.message ? e.message : String(e);
    if (/CompileError|LinkError|magic|WebAssembly/i.test(why))
      throw new LoadFailure('The site\'s file zephyrdive.wasm is damaged: the program in it does not compile.', kReload, why);
    throw new LoadFailure('The program could not start.', kReload, why);
  }
}

// ---- start -------------------------------------------------------------------

async function start() {
  const captureMode = params.has('capture');
  if (captureMode) {
    document.body.classList.add('capture');
    $('capture').hidden = false;
  }
  if (embedded) document.body.classList.add('embed');
  try {
    const [wasm, data] = await fetchAll(['zephyrdive.wasm', 'zephyrdive.data']);
    module = await startProgram(wasm, data);
  } catch (e) {
    const failure = e instanceof LoadFailure ? e : new LoadFailure('The program could not start.', kReload, String(e));
    failed(failure.message, failure.todo, failure.detail);
    if (captureMode) captureFailed(failure.message);
    return;
  }
  if (params.has('look-check')) {
    document.querySelector('main').hidden = true;
    try {
      const result = checkLook(module, lookCanvas, Number(params.get('look-check')), params.get('size') ?? '1280x960',
                               options());
      document.title = 'look checked ' + JSON.stringify(result);
    } catch (e) {
      document.title = 'look check failed: ' + (e && e.message ? e.message : String(e));
    }
    return;
  }
  if (captureMode) {
    // ?capture=files: the capture of the user's files, once they are chosen
    // (or dropped on the page).
    if (params.get('capture') === 'files') {
      $('capture-state').textContent = 'waiting for your files';
      $('capture-choose').hidden = false;
      document.title = 'capture waiting for files';
    } else {
      runCapture();
    }
    return;
  }
  presenter = createPresenter($('screen'), params.get('present') ?? 'auto');
  presenter.whenReady = () => {
    if (module._zd_picture_sequence() !== drawnSequence) host.pictureChanged();
  };
  if (presenter.wordsOn) {
    const style = getComputedStyle($('position'));
    $('where').hidden = true;
    $('where-line').hidden = false;
    writeWhere = presenter.wordsOn($('where-line'), { font: `${style.fontSize} ${style.fontFamily}`, color: style.color });
  }
  if (params.get('look') === 'vga') setLook(true);
  $('frame').focus();
  // Answers in the address or a page inside another site's: the show (and
  // with it the sound) starts on the first key or tap.
  if (embedded || params.has('answers')) setState('waiting');
  else run('/data');
}

// Offline once visited: the service worker keeps the site's files. A worker
// that cannot keep them says why, and the page says it once.
let offlineSaid = false;
if ('serviceWorker' in navigator && !params.has('capture')) {
  navigator.serviceWorker.addEventListener('message', (e) => {
    if (e.data?.offline !== 'failed' || offlineSaid) return;
    offlineSaid = true;
    $('offline-note').textContent = `This page will not work offline: ${e.data.why}.`;
    $('offline-note').hidden = false;
  });
  navigator.serviceWorker.register('sw.js').catch((e) => console.info('No offline copy: ' + e.message));
  // A first visit's worker takes the page over too; that is no new version.
  let reloading = !navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (reloading) {
      reloading = false;
      return;
    }
    // A new version of the site: taken at once unless a show is on.
    if (nothingPlayed()) {
      reloading = true;
      location.reload();
    } else {
      status('A new version of this page is ready: it comes with the next visit.');
    }
  });
}

start();
