// The web build's tests, in Debian's Chromium without a display:
//   capture  the page's headless mode writes the same capture log as the native
//            capture tool, line for line (VESA, fallback path, another card); a
//            bad option, or music that never reaches a cue, is a failed capture
//   live     the page plays the show: the dialogue answered with key presses,
//            pictures on the canvas, sound running, a key ends it with the
//            outro and the exit screen, nothing in the console
//   touch    a tap on the picture is a key, the page's buttons give the dialogue's
//            keys, Alt+Enter and the button toggle full screen
//   no sound a page where Web Audio is missing ends the show with the program's
//            message for a card that does not respond
//   files    the user's own files chosen on the page (names in another case, one
//            missing) replace the running show and end with the program's message
//   box      full screen on a 16:9 and a 9:19.5 screen, and a phone held sideways:
//            the picture 4:3, centred on black bars, pixel for pixel the canvas's
//   embed    ?embed in iframes of 400x300 and 800x300: only the picture, at 4:3
//   start    ?start=RunCredits: the credits soon after the dialogue, the pictures
//            the native capture's of the same retraces
//   again    Play again after a start= link plays the whole show from its start, same answers
//   offline  the site is installable, loads without its server once visited, and a new build
//            on the server is taken while the dialogue waits
//   keyboard Tab and Shift+Tab go through the controls and never reach the show; the picture
//            shows its focus; the question's hint; the file choices are buttons
//   pause    a key and a tap while paused only go on
//   volume   mute (M, the button) and the volume, kept between visits
//   position the scene and the time once a second, a seek to a scene, the link to the retrace
//   phone    embedded on a phone, the dialogue's keys never cover the picture
//   damaged  a site with a file missing, cut or damaged, or a bad offline list, and no
//            JavaScript: the picture (or the status line) says what failed and what to do
//   metadata link previews, the 512 px and maskable icons, no placeholder address, labels
//
//   node run.mjs --site build-web/site --native build [capture] [live]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, serve } from './browser.mjs';
import { answerDialogue, liveTest } from './live.mjs';
import { againTest, boxTest, embedTest, offlineTest, startTest } from './page.mjs';
import { damagedSiteTests, keyboardTest, metadataTest, pauseTest, phoneEmbedTest, positionTest,
  volumeTest } from './visitor.mjs';

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? resolve(args[i + 1]) : null;
};
const site = option('--site');
const native = option('--native');
const only = args.filter((a, i) => !a.startsWith('--') && !args[i - 1]?.startsWith('--'));
if (!site || !native) {
  console.error('usage: node run.mjs --site DIR --native BUILD_DIR [capture] [live]');
  process.exit(64);
}

const results = [];
async function test(name, body) {
  const started = Date.now();
  try {
    const note = await body();
    results.push(true);
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)` +
                (typeof note === 'string' ? ': ' + note : ''));
  } catch (e) {
    results.push(false);
    console.log(`FAIL ${name}: ${e.stack || e}`);
  }
}

// The first line where two logs differ, for the failure message.
function firstDifference(a, b) {
  const x = a.split('\n');
  const y = b.split('\n');
  for (let i = 0; i < Math.max(x.length, y.length); ++i)
    if (x[i] !== y[i]) return `line ${i + 1}: native '${x[i]}', page '${y[i]}'`;
  return null;
}

// The capture page's log, sound and end; `files` (with ?capture=files) are
// the data files it captures, chosen on the page.
async function capturePage(browser, url, query, files = []) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  await page.goto(url + '?capture' + query);
  if (files.length) {
    await page.waitForFunction(() => document.title === 'capture waiting for files', { timeout: 60000 });
    await (await page.$('#capture-files')).uploadFile(...files);
  }
  await page.waitForFunction(
    () => document.title === 'capture done' || document.title.startsWith('capture failed'),
    { timeout: 600000 });
  const title = await page.title();
  // Only the log, the sound's line and the state: nothing of the live page.
  const shown = await page.evaluate(() => [...document.body.querySelectorAll('*')]
    .filter((e) => e.checkVisibility() && !e.closest('#capture') && !e.contains(document.getElementById('capture')))
    .map((e) => e.id || e.tagName));
  if (shown.length) problems.push('the capture page shows ' + shown.join(', '));
  const log = await page.$eval('#capture-log', (e) => e.textContent);
  const audio = await page.$eval('#capture-audio', (e) => e.textContent);
  await page.close();
  if (problems.length) throw new Error('page errors: ' + problems.join('; '));
  if (title !== 'capture done') throw Object.assign(new Error(title), { log });
  return { log, audio };
}

// zlib's CRC-32.
const kCrcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// The samples of a WAV file (its data chunk).
function wavData(file) {
  const wav = readFileSync(file);
  for (let at = 12; at + 8 <= wav.length;) {
    const size = wav.readUInt32LE(at + 4);
    if (wav.toString('latin1', at, at + 4) === 'data') return wav.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk in ' + file);
}

const server = await serve(site);
const browser = await launch();
try {
  const cases = [
    { name: 'VESA path', query: '', options: [] },
    { name: 'fallback path (no VESA)', query: '&no-vesa', options: ['--no-vesa'] },
    { name: 'another card (Sound Blaster 2.0, mono 8-bit)', query: '&answers=3000', options: ['--answers', '3000'] },
  ];
  if (only.length === 0 || only.includes('capture')) {
    for (const c of cases) {
      await test(`capture log and sound, ${c.name}, equal the native ones`, async () => {
        const dir = mkdtempSync(join(tmpdir(), 'zd-capture-'));
        try {
          const expected = execFileSync(resolve(native, 'zephyrdive-capture'),
            ['--data', resolve(native, 'data'), ...c.options, '--log', '-', '--wav', join(dir, 'show.wav')],
            { maxBuffer: 64 << 20 }).toString();
          const got = await capturePage(browser, server.url, c.query);
          if (!/# \d+ exit 0\n$/.test(expected)) throw new Error('the native show did not end normally');
          const difference = firstDifference(expected, got.log);
          if (difference) throw new Error(difference);
          const [bytes, crc] = got.audio.split(' ');
          const samples = wavData(join(dir, 'show.wav'));
          if (!(Number(bytes) > 1000000) || Number(bytes) > samples.length)
            throw new Error(`the page rendered ${bytes} bytes of sound, the native tool ${samples.length}`);
          const nativeCrc = crc32(samples.subarray(samples.length - Number(bytes))).toString(16).padStart(8, '0');
          if (nativeCrc !== crc) throw new Error(`sound CRC: native ${nativeCrc}, page ${crc}`);
        } finally {
          rmSync(dir, { recursive: true, force: true });
        }
      });
    }
  }
  if (only.length === 0 || only.includes('capture')) {
    await test('capture with a bad option fails with the option\'s message', async () => {
      const error = await capturePage(browser, server.url, '&xms-kb=lots').then(() => null, (e) => e.message);
      if (error !== "capture failed: --xms-kb needs a whole number, not 'lots'") throw new Error(String(error));
    });
    // Files chosen on the page: music that never reaches a cue the show
    // waits for, and a data file missing.
    const failures = [
      { name: 'a module that never reaches a cue', status: 65, without: 'zephyr.gdm', module: true,
        says: 'the show waits for the music to reach order 6, row 0, which it never does' },
      { name: 'a data file missing', status: 2, without: 'tie3d.mat',
        says: 'Runtime error 2 at LoadVertices("tie3d.mat").' },
    ];
    for (const c of failures) {
      await test(`capture of ${c.name} fails with status ${c.status} and why`, async () => {
        const dir = mkdtempSync(join(tmpdir(), 'zd-failing-'));
        try {
          const files = [];
          for (const name of readdirSync(resolve(native, 'data'))) {
            if (name === c.without) continue;
            copyFileSync(resolve(native, 'data', name), join(dir, name));
            files.push(join(dir, name));
          }
          if (c.module) {
            execFileSync(resolve(native, 'tests', 'zd-endless-module'), [join(dir, c.without)]);
            files.push(join(dir, c.without));
          }
          const end = await capturePage(browser, server.url, '=files', files).then(() => null, (e) => e);
          const expected = `capture failed: exit status ${c.status}: ${c.says}`;
          if (!end || !end.message.startsWith(expected)) throw new Error(String(end && end.message));
          if (!new RegExp(`\\n# \\d+ exit ${c.status}\\n$`).test(end.log ?? ''))
            throw new Error('log ends: ' + (end.log ?? '').slice(-80));
        } finally {
          rmSync(dir, { recursive: true, force: true });
        }
      });
    }
  }
  if (only.length === 0 || only.includes('look')) {
    // The WebGL shader of the VGA look against the program's reference, on
    // the dialogue's text screen, the fire tunnel (13h) and the 640x400
    // picture, at two sizes; headless Chromium draws WebGL in software.
    await test('the VGA look\'s WebGL shader draws the reference look to within 1', async () => {
      for (const retrace of [0, 4600, 5200]) {
        for (const size of ['1280x960', '1920x1440']) {
          const page = await browser.newPage();
          try {
            await page.goto(`${server.url}?look-check=${retrace}&size=${size}`);
            await page.waitForFunction(() => document.title.startsWith('look check'), { timeout: 300000 });
            const title = await page.title();
            if (!title.startsWith('look checked ')) throw new Error(title);
            const r = JSON.parse(title.slice('look checked '.length));
            console.log(`     retrace ${retrace} (${r.width}x${r.height}) at ${size}: ${r.differing} of ${r.values} ` +
                        `values differ, by at most ${r.worst} (${r.renderer})`);
            if (r.worst > 1 || r.differing > r.values / 100) throw new Error(JSON.stringify(r));
          } finally {
            await page.close();
          }
        }
      }
    });
    await test('look=vga in the address, the button and Alt+V switch the look; the show never sees Alt+V', async () => {
      const page = await browser.newPage();
      try {
        await page.goto(server.url + '?look=vga');
        await page.waitForFunction(() => window.zdStats && window.zdStats.prompts > 0);
        await page.waitForFunction(() => (window.zdStats.lookFrames ?? 0) > 0, { timeout: 10000 });
        const state = () => page.evaluate(() => ({
          on: document.body.classList.contains('look-vga'),
          pressed: document.getElementById('look-button').getAttribute('aria-pressed'),
          address: location.search,
          shown: getComputedStyle(document.getElementById('look-screen')).display !== 'none',
        }));
        let s = await state();
        if (!s.on || s.pressed !== 'true' || !s.shown || !s.address.includes('look=vga')) throw new Error(JSON.stringify(s));
        // Headless Chromium draws WebGL in software, and the page says what that costs.
        const said = await page.$eval('#status', (e) => e.textContent);
        if (!said.includes('drawn by the processor')) throw new Error('status: ' + said);
        await page.keyboard.down('Alt');
        await page.keyboard.press('KeyV');
        await page.keyboard.up('Alt');
        s = await state();
        if (s.on || s.pressed !== 'false' || s.shown || s.address.includes('look')) throw new Error(JSON.stringify(s));
        await page.click('#look-button');
        s = await state();
        if (!s.on || !s.address.includes('look=vga')) throw new Error(JSON.stringify(s));
        if ((await page.evaluate(() => window.zdStats.prompts)) !== 1) throw new Error('Alt+V reached the show as a key');
      } finally {
        await page.close();
      }
    });
  }
  if (only.length === 0 || only.includes('live'))
    await test('live page plays the show and ends it on a key', () => liveTest(browser, server.url));
  if (only.length === 0 || only.includes('touch')) {
    await test('a tap is a key, the dialogue\'s buttons answer, Alt+Enter toggles full screen', async () => {
      const page = await browser.newPage();
      try {
        await page.goto(server.url);
        const prompts = () => page.evaluate(() => window.zdStats.prompts);
        await page.waitForFunction(() => window.zdStats && window.zdStats.prompts > 0);
        // The card question takes only a digit: a tap (a space) asks it again.
        const frame = await (await page.$('#frame')).boundingBox();
        await page.touchscreen.tap(frame.x + frame.width / 2, frame.y + frame.height / 2);
        await page.waitForFunction(() => window.zdStats.prompts === 2, { timeout: 5000 });
        await page.click('#keypad button[data-key="5"]');
        await page.waitForFunction(() => window.zdStats.prompts === 3, { timeout: 5000 });
        if (!(await page.$eval('#console', (e) => e.textContent.includes('Base I/O'))))
          throw new Error('the button did not answer the card question');
        await page.click('#fullscreen');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'frame', { timeout: 5000 });
        await page.keyboard.down('Alt');
        await page.keyboard.press('Enter');
        await page.keyboard.up('Alt');
        await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
        if ((await prompts()) !== 3) throw new Error('Alt+Enter reached the show as a key');
      } finally {
        await page.close();
      }
    });
  }
  if (only.length === 0 || only.includes('nosound')) {
    await test('without Web Audio the show ends with its message for a silent card', async () => {
      const page = await browser.newPage();
      try {
        await page.evaluateOnNewDocument(() => { delete window.AudioContext; });
        await page.goto(server.url);
        await answerDialogue(page, '5000');
        await page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 30000 });
        const end = await page.evaluate(() => ({ code: document.body.dataset.exitCode,
                                                 text: document.getElementById('console').textContent,
                                                 status: document.getElementById('status').textContent }));
        if (end.code !== '1' || !end.text.includes('Sound device does not respond') ||
            !end.status.includes('No sound: this browser has no Web Audio.'))
          throw new Error(JSON.stringify(end));
      } finally {
        await page.close();
      }
    });
  }
  if (only.length === 0 || only.includes('files')) {
    await test('own files in any case, one missing: the show ends with its message', async () => {
      const dir = mkdtempSync(join(tmpdir(), 'zd-files-'));
      const page = await browser.newPage();
      try {
        const files = [];
        for (const name of readdirSync(resolve(native, 'data'))) {
          if (name === 'tie3d.mat') continue;
          const upper = join(dir, name.toUpperCase() === name ? name.toLowerCase() : name.toUpperCase());
          copyFileSync(resolve(native, 'data', name), upper);
          files.push(upper);
        }
        await page.goto(server.url);
        await page.waitForFunction(() => window.zdStats && window.zdStats.prompts > 0);
        await (await page.$('#files')).uploadFile(...files);
        await page.waitForFunction(() => document.getElementById('status').textContent === 'Your files');
        await answerDialogue(page, '5000', 1);
        await page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 30000 });
        const end = await page.evaluate(() => ({ code: document.body.dataset.exitCode,
                                                 text: document.getElementById('console').textContent }));
        if (end.code !== '2' || !end.text.includes('Runtime error 2 at LoadVertices("tie3d.mat").'))
          throw new Error(JSON.stringify(end));
      } finally {
        await page.close();
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
  const want = (name) => only.length === 0 || only.includes(name);
  if (want('box'))
    await test('full screen and sideways keep the 4:3 picture, sharp, on black bars', () => boxTest(browser, server.url));
  if (want('embed'))
    await test('?embed fits iframes of 400x300 and 800x300 and starts on a click', () => embedTest(browser, site));
  if (want('start'))
    await test('?start=RunCredits shows the native capture\'s pictures from the credits on', () => startTest(browser, server.url, native));
  if (want('again'))
    await test('Play again after a start= link plays the whole show with the same answers', () => againTest(browser, server.url));
  if (want('keyboard'))
    await test('Tab goes through every control, never to the show; the picture shows its focus', () =>
      keyboardTest(browser, server.url, native));
  if (want('pause')) await test('a key and a tap while paused only go on', () => pauseTest(browser, server.url));
  if (want('volume')) await test('mute and volume, kept between visits', () => volumeTest(browser, server.url));
  if (want('position'))
    await test('the position line, a seek to a scene, the link to the retrace', () => positionTest(browser, server.url));
  if (want('phone')) await test('embedded on a phone the keys never cover the picture', () => phoneEmbedTest(browser, site));
  if (want('damaged')) await damagedSiteTests(browser, site, test);
  if (want('metadata'))
    await test('link previews, icons, labels and no placeholder address', () => metadataTest(browser, server.url, site));
  if (want('offline'))
    await test('the site is installable, works offline once visited and takes a new build while the dialogue waits', () =>
      offlineTest(browser, site, resolve(dirname(fileURLToPath(import.meta.url)), '..')));
} finally {
  await browser.close();
  server.close();
}

const failed = results.filter((r) => !r).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
