// The page as visitors use it: with the keyboard only, paused, muted, moving
// through the show, embedded on a phone, and on a site whose files are
// missing or damaged.
import { cpSync, mkdtempSync, readFileSync, rmSync, truncateSync, unlinkSync, writeFileSync } from 'node:fs';
import { readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve } from './browser.mjs';
import { answerDialogue } from './live.mjs';
import { readPng } from './png.mjs';
import { openPage, sleep, startShow } from './page.mjs';

const state = (page) => page.evaluate(() => document.body.dataset.state);
const prompts = (page) => page.evaluate(() => window.zdStats.prompts);
const shown = (page, selector) => page.$eval(selector, (e) => e.checkVisibility());

// Tab and Shift+Tab go through every control and back to the picture, which
// shows its focus; no Tab reaches the show (the first question is still
// asked once, its hint beside the picture). The file choices are buttons
// with names that open the file chooser from the keyboard.
export async function keyboardTest(browser, url, native) {
  const problems = [];
  const page = await openPage(browser, url, { width: 1280, height: 900 }, problems);
  try {
    await page.waitForFunction(() => window.zdStats && window.zdStats.prompts > 0, { timeout: 30000 });
    if (!(await shown(page, '#hint')) || (await page.$eval('#hint', (e) => e.textContent)) !==
        'Press a digit; any other key lets it detect')
      throw new Error('no hint while the question waits');
    const ring = await page.evaluate(() => ({ id: document.activeElement.id,
                                              shadow: getComputedStyle(document.activeElement).boxShadow }));
    if (ring.id !== 'frame' || !/rgb\(136, 204, 255\) 0px 0px 0px 4px/.test(ring.shadow))
      throw new Error('the picture has the focus without a ring: ' + JSON.stringify(ring));
    const walk = async (key, count) => {
      const seen = [];
      for (let i = 0; i < count; ++i) {
        if (key === 'Shift+Tab') {
          await page.keyboard.down('Shift');
          await page.keyboard.press('Tab');
          await page.keyboard.up('Shift');
        } else {
          await page.keyboard.press('Tab');
        }
        seen.push(await page.evaluate(() => {
          const e = document.activeElement;
          return e.id || e.dataset.key || e.getAttribute('href') || e.tagName;
        }));
        if (seen.at(-1) === 'frame') break;
      }
      return seen;
    };
    // (Past the last control the focus leaves the page: the body, headless.)
    const forward = (await walk('Tab', 40)).filter((id) => id !== 'BODY' && id !== 'frame');
    // The visible controls, in the page's order, after the picture.
    const controls = await page.evaluate(() => [...document.querySelectorAll('button, input, select, a[href]')]
      .filter((e) => e.checkVisibility() && e.tabIndex >= 0)
      .map((e) => e.id || e.dataset.key || e.getAttribute('href')));
    for (const id of ['1', '5', '32', 'fullscreen', 'mute', 'volume', 'look-button', 'choose-files', 'choose-folder', 'README.md'])
      if (!forward.includes(id)) throw new Error(`Tab never reaches ${id}: ${forward.join(' ')}`);
    if (forward.join() !== controls.join()) throw new Error(`Tab went ${forward.join(' ')}; the controls are ${controls.join(' ')}`);
    // Shift+Tab comes back the same way.
    await page.focus('#frame');
    const backward = (await walk('Shift+Tab', 40)).filter((id) => id !== 'BODY');
    if (backward.length < 2 || backward[0] !== controls.at(-1) || backward[1] !== controls.at(-2))
      throw new Error('Shift+Tab went ' + backward.join(' '));
    if ((await prompts(page)) !== 1 || (await page.evaluate(() => window.zdStats.lastKeyAt)) !== 0)
      throw new Error('a Tab reached the show');
    // From the keyboard: the files button opens the chooser; the focus stays on it.
    await page.focus('#choose-files');
    const label = await page.$eval('#choose-files', (e) => e.textContent);
    const choosing = page.waitForFileChooser({ timeout: 5000 });
    await sleep(200);  // the browser is told to hand the chooser over
    await page.keyboard.press('Enter');
    const chooser = await choosing;
    if (!chooser.isMultiple() || !/own files/.test(label)) throw new Error('the files button: ' + label);
    const data = resolve(native, 'data');
    await chooser.accept(readdirSync(data).map((n) => join(data, n)));
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Your files', { timeout: 10000 });
    // Focus on the picture again: keys answer the dialogue.
    await page.focus('#frame');
    await answerDialogue(page, '5000', 1);
    await page.waitForFunction(() => document.body.dataset.state === 'show', { timeout: 30000 });
    if (await shown(page, '#hint')) throw new Error('the hint stays during the show');
    // A key while a control has the focus is not the show's.
    await page.focus('#look-button');
    await page.keyboard.press('x');
    await sleep(500);
    if ((await state(page)) !== 'show') throw new Error('a key on a control ended the show');
    if (problems.length) throw new Error(problems.join('; '));
  } finally {
    await page.close();
  }
}

// Paused, a key and a tap each only go on; a key while playing ends the show.
export async function pauseTest(browser, url) {
  const problems = [];
  const page = await openPage(browser, url + '?answers=5000', { width: 1024, height: 768, hasTouch: true }, problems);
  try {
    await startShow(page, false);
    await sleep(1500);
    const box = await (await page.$('#frame')).boundingBox();
    const goOn = {
      key: () => page.keyboard.press('Space'),
      tap: () => page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2),
    };
    for (const [how, press] of Object.entries(goOn)) {
      await page.keyboard.press('Pause');
      await page.waitForFunction(() => document.body.classList.contains('paused'));
      const stood = await page.evaluate(() => window.zdStats.retraces);
      await press();
      await page.waitForFunction((n) => !document.body.classList.contains('paused') && window.zdStats.retraces > n + 70,
                                 { timeout: 5000 }, stood);
      if ((await state(page)) !== 'show') throw new Error(`a ${how} while paused ended the show`);
      if ((await page.$eval('#pause', (e) => e.textContent)) !== 'Pause') throw new Error('the button still says Go on');
    }
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 60000 });
    if (problems.length) throw new Error(problems.join('; '));
  } finally {
    await page.close();
  }
}

// Mute (M and the button) and the volume set the output's gain and are kept
// for the next visit; M never reaches the show.
export async function volumeTest(browser, url) {
  const problems = [];
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  const gain = () => page.evaluate(() => window.zdSound().gain);
  const control = () => page.evaluate(() => ({ muted: document.getElementById('mute').getAttribute('aria-pressed'),
                                               volume: document.getElementById('volume').value }));
  try {
    await page.goto(url + '?answers=5000');
    await startShow(page, false);
    if ((await gain()) !== 1) throw new Error('gain ' + (await gain()));
    await page.keyboard.press('m');
    await sleep(300);
    if ((await gain()) !== 0 || (await control()).muted !== 'true' || (await state(page)) !== 'show')
      throw new Error('M: ' + JSON.stringify({ gain: await gain(), ...(await control()), state: await state(page) }));
    // The slider from the keyboard: ten steps down is 90%, the gain its square.
    await page.focus('#volume');
    for (let i = 0; i < 10; ++i) await page.keyboard.press('ArrowLeft');
    const g = await gain();
    if (Math.abs(g - 0.81) > 1e-6 || (await control()).muted !== 'false') throw new Error('the slider: gain ' + g);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.state === 'waiting', { timeout: 30000 });
    if ((await control()).volume !== '90') throw new Error('the volume was not kept: ' + JSON.stringify(await control()));
    await startShow(page, false);
    if (Math.abs((await gain()) - 0.81) > 1e-6) throw new Error('kept volume, gain ' + (await gain()));
    await page.click('#mute');
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.state === 'waiting', { timeout: 30000 });
    await startShow(page, false);
    if ((await gain()) !== 0 || (await control()).muted !== 'true') throw new Error('the mute was not kept');
    if (problems.length) throw new Error(problems.join('; '));
  } finally {
    await context.close();
  }
}

// The line of where the show stands: the scene and the time of the whole
// show, once a second; a seek to a scene's start runs ahead there with the
// same answers; the link to this moment names the retrace, and opened it
// goes live at that retrace.
export async function positionTest(browser, url) {
  const problems = [];
  const page = await openPage(browser, url, { width: 1280, height: 900 }, problems);
  try {
    await answerDialogue(page, '5000');
    await page.waitForFunction(() => document.body.dataset.state === 'show', { timeout: 30000 });
    // The line is the picture worker's canvas (its words in its label) or the page's text.
    const changes = await page.evaluate(async () => {
      const line = document.getElementById('where-line');
      const text = document.getElementById('where');
      const words = () => (line.checkVisibility() ? line.getAttribute('aria-label') : text.textContent);
      const seen = [words()];
      const watch = new MutationObserver(() => seen.push(words()));
      watch.observe(text, { childList: true, characterData: true, subtree: true });
      watch.observe(line, { attributes: true, attributeFilter: ['aria-label'] });
      await new Promise((r) => setTimeout(r, 3500));
      watch.disconnect();
      return seen;
    });
    const times = changes.map((t) => /^Star flight · 0:(\d\d) \/ 3:19$/.exec(t));
    if (times.some((m) => !m) || changes.length < 3 || changes.length > 5 ||
        times.some((m, i) => i > 0 && Number(m[1]) !== Number(times[i - 1][1]) + 1))
      throw new Error('the position line went ' + JSON.stringify(changes));
    // The seek.
    await page.select('#seek', 'RunCredits');
    await page.click('#go');
    await page.waitForFunction(() => window.zdStats.liveFrom >= 0 && document.body.dataset.state === 'show', { timeout: 60000 });
    const seek = await page.evaluate(() => ({ live: window.zdStats.liveFrom, address: location.search,
      credits: window.zdStats.events.findLast(([, t]) => t === 'scene RunCredits'),
      where: document.getElementById('where-line').getAttribute('aria-label') }));
    if (!seek.credits || seek.credits[0] !== seek.live || !/^\?.*start=RunCredits/.test(seek.address) ||
        !seek.address.includes('answers=5000') || !/^Credits · 1:2\d \/ 3:19$/.test(seek.where))
      throw new Error('the seek: ' + JSON.stringify(seek));
    if ((await prompts(page)) !== 4) throw new Error('the seek asked the questions again');
    // The link to this moment.
    await sleep(1500);
    const before = await page.evaluate(() => window.zdStats.retraces);
    await page.click('#moment');
    const after = await page.evaluate(() => window.zdStats.retraces);
    const link = new URL(await page.$eval('#moment-url', (e) => e.value));
    const retrace = Number(link.searchParams.get('start'));
    if (!(retrace >= before - 1 && retrace <= after) || link.searchParams.get('answers') !== '5000')
      throw new Error(`the link ${link} for retraces ${before}-${after}`);
    await page.goto(link.href);
    await startShow(page, false);
    const live = await page.evaluate(() => window.zdStats.liveFrom);
    if (live !== retrace) throw new Error(`the link went live at ${live}, not ${retrace}`);
    if (problems.length) throw new Error(problems.join('; '));
  } finally {
    await page.close();
  }
}

// Embedded on a phone, the dialogue's keys are beside or below the picture,
// never on it, and the whole picture is in the box.
export async function phoneEmbedTest(browser, site) {
  const sizes = [[400, 300], [320, 420], [640, 480]];
  const frames = sizes.map(([w, h]) => `<iframe id="f${w}" src="/?embed" width="${w}" height="${h}" ` +
    'style="border:0;display:block" allow="fullscreen; autoplay"></iframe>').join('\n');
  const server = await serve(site, { pages: { '/host.html': '<!doctype html><meta name="viewport" content="width=device-width">' +
    `<body style="margin:0">${frames}</body>` } });
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 700, height: 1300, isMobile: true, hasTouch: true });
    await page.goto(server.url + 'host.html');
    for (const [w, h] of sizes) {
      const frame = await (await page.$(`#f${w}`)).contentFrame();
      await frame.waitForFunction(() => document.body.dataset.state === 'waiting', { timeout: 30000 });
      const box = await (await page.$(`#f${w}`)).boundingBox();
      await page.touchscreen.tap(box.x + w / 2, box.y + h / 2);
      await frame.waitForFunction(() => window.zdStats.prompts > 0 && 'prompt' in document.body.dataset, { timeout: 30000 });
      await sleep(200);
      const seen = await frame.evaluate(() => {
        const rect = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
        return { picture: rect(document.getElementById('screen')),
                 keys: [...document.querySelectorAll('#keypad button')].filter((b) => b.checkVisibility()).map(rect) };
      });
      const [px0, py0, px1, py1] = seen.picture;
      const inBox = ([x0, y0, x1, y1]) => x0 >= -0.5 && y0 >= -0.5 && x1 <= w + 0.5 && y1 <= h + 0.5;
      const overlaps = ([x0, y0, x1, y1]) => x0 < px1 - 0.5 && x1 > px0 + 0.5 && y0 < py1 - 0.5 && y1 > py0 + 0.5;
      if (seen.keys.length !== 7 || !inBox(seen.picture) || seen.keys.some((k) => !inBox(k) || overlaps(k)) ||
          px1 - px0 < w / 2)
        throw new Error(`embedded at ${w}x${h}: ${JSON.stringify(seen)}`);
      await page.screenshot({ path: join(tmpdir(), `zd-embed-${w}x${h}.png`) });
    }
  } finally {
    await page.close();
    server.close();
  }
}

// A copy of the site with one thing wrong, and what the picture says then.
// The site's own words only: never "Loading…" for ever, never the toolchain's.
const kDamages = [
  { name: 'its data file missing', says: /^The site's file zephyrdive\.data is missing \(the server answers 404/,
    damage: (dir) => remove(dir, 'zephyrdive.data') },
  { name: 'a cut .wasm', says: /^The site's file zephyrdive\.wasm is incomplete \([\d,]+ of its [\d,]+ bytes arrived\)\.$/,
    damage: (dir) => { remove(dir, 'zephyrdive.wasm', true); truncateSync(join(dir, 'zephyrdive.wasm'), 600000); } },
  { name: 'a cut .wasm and no sizes in the page', says: /^The site's file zephyrdive\.wasm is damaged: the program in it does not compile\.$/,
    damage: (dir) => {
      remove(dir, 'zephyrdive.wasm', true);
      truncateSync(join(dir, 'zephyrdive.wasm'), 600000);
      edit(dir, 'index.html', (t) => t.replace(/<meta name="zd-files" content="[^"]*">/, ''));
    } },
  { name: 'a damaged data file', says: /^The site's file zephyrdive\.data is damaged: it is not the one this page was built with\.$/,
    damage: (dir) => {
      remove(dir, 'zephyrdive.data', true);
      const file = join(dir, 'zephyrdive.data');
      const data = readFileSync(file);
      for (let i = 0; i < data.length; i += 4096) data[i] ^= 0x5a;
      writeFileSync(file, data);
    } },
];
const remove = (dir, name, copiesOnly = false) => {
  for (const suffix of copiesOnly ? ['.br', '.gz'] : ['', '.br', '.gz']) unlinkSync(join(dir, name + suffix));
};
const edit = (dir, name, change) => {
  remove(dir, name, true);
  writeFileSync(join(dir, name), change(readFileSync(join(dir, name), 'utf8')));
};

export async function damagedSiteTests(browser, site, test) {
  for (const c of kDamages) {
    await test(`a site with ${c.name}: the picture says so and what to do`, async () => {
      const dir = mkdtempSync(join(tmpdir(), 'zd-damaged-'));
      cpSync(site, dir, { recursive: true });
      c.damage(dir);
      const server = await serve(dir);
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      try {
        await page.goto(server.url);
        await page.waitForFunction(() => document.body.dataset.state === 'failed', { timeout: 30000 });
        await sleep(1000);  // the other download, had it gone on
        const seen = await pictureWords(page);
        if (!c.says.test(seen.what) || !/^Reload the page\. If it happens again, the site's files are incomplete or damaged/.test(seen.todo) ||
            !seen.onPicture || /Loading|Aborted|RuntimeError|CompileError/.test(seen.visible))
          throw new Error(JSON.stringify(seen));
      } finally {
        await context.close();
        server.close();
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
  // The service worker's list names a file the server does not have: the
  // show still plays, and the page says once that it will not work offline.
  await test('a file list naming a missing file: the page says once that it will not work offline', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'zd-damaged-'));
    cpSync(site, dir, { recursive: true });
    edit(dir, 'sw.js', (t) => {
      const named = t.replace(/kFiles\s*=\s*\{/, 'kFiles = {"gone.png": "0123456789abcdef",');
      if (named === t) throw new Error('the worker has no table of files');
      return named;
    });
    const server = await serve(dir);
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    try {
      await page.goto(server.url);
      await page.waitForFunction(() => document.getElementById('offline-note').checkVisibility(), { timeout: 30000 });
      await page.waitForFunction(() => window.zdStats.prompts > 0, { timeout: 30000 });
      await sleep(2000);
      const said = await page.$eval('#side', (e) => e.innerText.match(/.*offline.*/g).join('|'));
      if (said !== 'This page will not work offline: gone.png: 404.' || (await prompts(page)) !== 1)
        throw new Error(`status '${said}', prompts ${await prompts(page)}`);
    } finally {
      await context.close();
      server.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
  await test('without JavaScript the picture says what the page needs', async () => {
    const server = await serve(site);
    const page = await browser.newPage();
    try {
      await page.setJavaScriptEnabled(false);
      await page.goto(server.url);
      const seen = await page.evaluate(() => ({
        visible: [...document.querySelectorAll('#overlay *')].filter((e) => e.checkVisibility()).map((e) => e.textContent).join(' '),
      }));
      if (!/^The show needs JavaScript and WebAssembly/.test(seen.visible) || seen.visible.includes('Loading'))
        throw new Error(JSON.stringify(seen));
    } finally {
      await page.close();
      server.close();
    }
  });
}

// What the picture says, whether it is on the picture, and all the page shows.
function pictureWords(page) {
  return page.evaluate(() => {
    const failure = document.getElementById('failure');
    const f = failure.getBoundingClientRect();
    const p = document.getElementById('picture').getBoundingClientRect();
    return {
      what: document.getElementById('failure-what').textContent,
      todo: document.getElementById('failure-do').textContent,
      onPicture: failure.checkVisibility() && f.left >= p.left && f.right <= p.right && f.top >= p.top && f.bottom <= p.bottom,
      visible: document.body.innerText,
    };
  });
}

// What link previews, the installed app and assistive technology read: the
// previews' words and picture, the icons, no placeholder address, the
// picture's label, and the text screen's copy hidden from sight.
export async function metadataTest(browser, url, site) {
  const page = await browser.newPage();
  try {
    await page.goto(url);
    await page.waitForFunction(() => window.zdStats && window.zdStats.prompts > 0, { timeout: 30000 });
    const seen = await page.evaluate(() => {
      const meta = (p) => document.querySelector(`meta[property="${p}"]`)?.content;
      const console_ = document.getElementById('console');
      const r = console_.getBoundingClientRect();
      return {
        og: ['og:title', 'og:description', 'og:image'].map(meta),
        canonical: document.querySelector('link[rel="canonical"]')?.href ?? null,
        links: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href')),
        label: document.getElementById('screen').getAttribute('aria-label'),
        frame: [document.getElementById('frame').getAttribute('role'), document.getElementById('frame').getAttribute('aria-label')],
        console: { size: parseFloat(getComputedStyle(console_).fontSize), box: [r.width, r.height],
                   text: console_.textContent.includes('Select Sound Card') },
      };
    });
    if (seen.og.some((v) => !v) || seen.og[2] !== 'preview.png' || seen.canonical !== null ||
        seen.links.some((l) => l.includes('.invalid')) || !seen.label || seen.frame.some((v) => !v) ||
        !(seen.console.size >= 12) || seen.console.box.some((v) => v > 1) || !seen.console.text)
      throw new Error(JSON.stringify(seen));
    const manifest = JSON.parse(readFileSync(join(site, 'manifest.webmanifest'), 'utf8'));
    const icon = (purpose) => manifest.icons.find((i) => i.sizes === '512x512' && i.purpose === purpose);
    for (const [purpose, opaque] of [['any', false], ['maskable', true]]) {
      const entry = icon(purpose);
      if (!entry) throw new Error(`no 512 px ${purpose} icon`);
      const png = readPng(readFileSync(join(site, entry.src)));
      const corner = png.rgba[3];
      if (png.width !== 512 || png.height !== 512 || (corner === 255) !== opaque)
        throw new Error(`${entry.src}: ${png.width}x${png.height}, corner alpha ${corner}`);
    }
    const preview = readPng(readFileSync(join(site, 'preview.png')));
    if (preview.width !== 320 || preview.height !== 200) throw new Error('preview.png ' + preview.width);
  } finally {
    await page.close();
  }
}
