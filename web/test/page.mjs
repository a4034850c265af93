// The page as visitors meet it: the picture's box in full screen, sideways
// and embedded, a start anywhere against the native capture's pictures,
// Play again, and the site offline and updated.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve } from './browser.mjs';
import { answerDialogue } from './live.mjs';
import { readPng } from './png.mjs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const near = (a, b, slack = 1.5) => Math.abs(a - b) <= slack;

// The canvas's picture (drawn again and read back) with its retrace.
export async function canvasPicture(page) {
  const p = await page.evaluate(() => window.zdCanvasPicture());
  return { ...p, rgba: new Uint8Array(Buffer.from(p.rgba, 'base64')) };
}

export async function openPage(browser, url, viewport, problems) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.setViewport(viewport);
  await page.goto(url);
  return page;
}

// With answers in the address the page waits for a first key or tap, then
// plays; resolves once the show's graphics are on.
export async function startShow(page, tap) {
  await page.waitForFunction(() => document.body.dataset.state === 'waiting', { timeout: 30000 });
  if (tap) {
    const box = await (await page.$('#frame')).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  } else {
    await page.keyboard.press('x');
  }
  await page.waitForFunction(() => document.body.dataset.state === 'show', { timeout: 30000 });
}

// Each way of drawing is used once (WebGL, which the headless browser draws
// in software; a 2D context in a worker; one on the page). The picture's box must be 4:3, as large as `within` allows and centred in
// it; a screenshot must show black bars around it and, at the centre of
// every fourth canvas pixel, that pixel's colour (nearest-neighbour scaling,
// nothing stretched). The paused sign is left out of the comparison.
async function checkPicture(page, within, label) {
  const box = await page.$eval('#screen', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  const scale = Math.min(within.width / 4, within.height / 3);
  const expected = { width: 4 * scale, height: 3 * scale,
                     x: within.x + (within.width - 4 * scale) / 2, y: within.y + (within.height - 3 * scale) / 2 };
  for (const k of ['x', 'y', 'width', 'height'])
    if (!near(box[k], expected[k])) throw new Error(`${label}: picture box ${JSON.stringify(box)}, expected ${JSON.stringify(expected)}`);
  const sign = await page.$eval('#paused-sign', (e) => {
    const r = e.getBoundingClientRect();
    return { x0: r.left - 2, y0: r.top - 2, x1: r.right + 2, y1: r.bottom + 2 };
  });
  const picture = await canvasPicture(page);
  const shot = readPng(await page.screenshot({ type: 'png', captureBeyondViewport: false }));
  const at = (x, y) => shot.rgba.subarray((y * shot.width + x) * 4, (y * shot.width + x) * 4 + 3);
  // Bars: every pixel outside the box (a pixel's margin for its edge).
  let lit = 0;
  for (let y = Math.floor(within.y); y < within.y + within.height; y += 3) {
    for (let x = Math.floor(within.x); x < within.x + within.width; x += 3) {
      if (x >= box.x - 1 && x <= box.x + box.width && y >= box.y - 1 && y <= box.y + box.height) continue;
      const [r, g, b] = at(x, y);
      if (r + g + b > 0) ++lit;
    }
  }
  if (lit) throw new Error(`${label}: ${lit} lit pixels in the bars`);
  let compared = 0, wrong = 0, colours = new Set();
  for (let py = 1; py < picture.height; py += 4) {
    for (let px = 1; px < picture.width; px += 4) {
      const x = Math.floor(box.x + (px + 0.5) * box.width / picture.width);
      const y = Math.floor(box.y + (py + 0.5) * box.height / picture.height);
      if (x >= sign.x0 && x <= sign.x1 && y >= sign.y0 && y <= sign.y1) continue;
      const want = picture.rgba.subarray((py * picture.width + px) * 4, (py * picture.width + px) * 4 + 3);
      const got = at(x, y);
      ++compared;
      colours.add(want.join());
      if (want.some((v, i) => Math.abs(v - got[i]) > 2)) ++wrong;
    }
  }
  if (colours.size < 4) throw new Error(`${label}: the picture has only ${colours.size} colours`);
  if (wrong > compared / 100) throw new Error(`${label}: ${wrong} of ${compared} pixels differ from the canvas's`);
}

export async function boxTest(browser, url) {
  const cases = [
    { name: '16:9 full screen', viewport: { width: 1600, height: 900 }, fullScreen: true, present: 'webgl' },
    { name: '9:19.5 phone full screen', viewport: { width: 400, height: 866, isMobile: true, hasTouch: true },
      fullScreen: true, present: 'worker' },
    { name: 'phone held sideways', viewport: { width: 844, height: 390, isMobile: true, hasTouch: true },
      fullScreen: false, present: '2d' },
  ];
  for (const c of cases) {
    const problems = [];
    const page = await openPage(browser, url + '?answers=5000&present=' + c.present, c.viewport, problems);
    try {
      await startShow(page, c.viewport.hasTouch);
      if ((await page.evaluate(async () => (await window.zdCanvasPicture()).kind)) !== c.present)
        throw new Error(c.name + ': not drawn with ' + c.present);
      await sleep(2500);
      await page.click('#pause');
      await page.waitForFunction(() => document.body.classList.contains('paused'));
      if (!(await page.$eval('#paused-sign', (e) => e.checkVisibility())))
        throw new Error(c.name + ': no sign of the pause');
      const { width, height } = c.viewport;
      if (c.fullScreen) {
        await page.click('#fullscreen');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'frame', { timeout: 5000 });
        await sleep(300);
        await checkPicture(page, { x: 0, y: 0, width, height }, c.name);
      } else {
        // Beside the picture, the controls' column; the picture has the height.
        const side = await (await page.$('#side')).boundingBox();
        const frame = await (await page.$('#frame')).boundingBox();
        if (!near(frame.height, height) || side.x < frame.x + frame.width - 1)
          throw new Error(`${c.name}: frame ${JSON.stringify(frame)}, controls ${JSON.stringify(side)}`);
        await checkPicture(page, frame, c.name);
      }
      if (problems.length) throw new Error(problems.join('; '));
    } finally {
      await page.close();
    }
  }
}

// Embedded in another page at two sizes: only the picture, fitted at 4:3;
// a click starts the show.
export async function embedTest(browser, site) {
  const sizes = [[400, 300], [800, 300]];
  const host = sizes.map(([w, h]) => `<iframe id="f${w}" src="/?embed" width="${w}" height="${h}" ` +
    'style="border:0;display:block" allow="fullscreen; autoplay"></iframe>').join('\n');
  const server = await serve(site, { pages: { '/host.html': `<!doctype html><body style="margin:0">${host}</body>` } });
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 900, height: 700 });
    await page.goto(server.url + 'host.html');
    for (const [w, h] of sizes) {
      const frame = await (await page.$(`#f${w}`)).contentFrame();
      await frame.waitForFunction(() => document.body.dataset.state === 'waiting', { timeout: 30000 });
      const seen = await frame.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        const visible = [...document.querySelectorAll('header, footer, #controls, #how, #status, button')]
          .filter((e) => e.checkVisibility()).map((e) => e.id || e.tagName);
        return { box: [r.x, r.y, r.width, r.height], visible, scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight] };
      });
      const scale = Math.min(w / 4, h / 3);
      const want = [(w - 4 * scale) / 2, (h - 3 * scale) / 2, 4 * scale, 3 * scale];
      if (seen.box.some((v, i) => !near(v, want[i])) || seen.visible.length || seen.scroll[0] > w || seen.scroll[1] > h)
        throw new Error(`embedded at ${w}x${h}: ${JSON.stringify(seen)}, picture expected at ${want}`);
      const box = await (await page.$(`#f${w}`)).boundingBox();
      await page.mouse.click(box.x + w / 2, box.y + h / 2);
      await frame.waitForFunction(() => window.zdStats.prompts > 0, { timeout: 30000 });
    }
  } finally {
    await page.close();
    server.close();
  }
}

// A start point that is no step is refused with the option's message.
// ?start=RunCredits: after the dialogue's last key the credits are on within
// a few seconds, and the canvas's pictures from there on are the native
// capture's of the same retraces.
export async function startTest(browser, url, native) {
  const refused = await browser.newPage();
  try {
    await refused.goto(url + '?start=Nowhere');
    await refused.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 30000 });
    const text = await refused.$eval('#status', (e) => e.textContent);
    if (!text.startsWith('The show cannot start: --start needs a retrace number or a step of the show (') ||
        !text.endsWith("not 'Nowhere'"))
      throw new Error('a bad start: ' + text);
  } finally {
    await refused.close();
  }
  const problems = [];
  const page = await openPage(browser, url + '?start=RunCredits', { width: 800, height: 600 }, problems);
  const dir = mkdtempSync(join(tmpdir(), 'zd-start-'));
  try {
    await answerDialogue(page, '5000');
    const keyAt = Date.now();
    await page.waitForFunction(() => window.zdStats.liveFrom >= 0, { timeout: 60000 });
    const seconds = (Date.now() - keyAt) / 1000;
    const { liveFrom, events } = await page.evaluate(() => window.zdStats);
    const credits = events.find(([, text]) => text === 'scene RunCredits');
    if (!credits || credits[0] !== liveFrom) throw new Error(`live from ${liveFrom}, events ${JSON.stringify(events.slice(-3))}`);
    if (seconds > 10) throw new Error(`the credits came ${seconds.toFixed(1)} s after the last key`);
    const pictures = [];
    for (let i = 0; i < 5; ++i) {
      await sleep(i ? 700 : 300);
      pictures.push(await canvasPicture(page));
    }
    // A retrace that the page saw only after the next had begun (a loaded
    // machine) is one that the program did not wait for: from there on its
    // pictures come a retrace later than in the capture. Pictures next to
    // such a retrace are left out.
    const { lostRetraces } = await page.evaluate(() => window.zdStats);
    const late = (n) => lostRetraces.some((m) => m >= n - 2 && m <= n + 2);
    const shift = (n) => lostRetraces.filter((m) => m < n).length;
    const first = Math.min(...pictures.map((p) => p.retrace)) - lostRetraces.length;
    const last = Math.max(...pictures.map((p) => p.retrace));
    if (Math.min(...pictures.map((p) => p.retrace)) < liveFrom || last === first)
      throw new Error('pictures at retraces ' + pictures.map((p) => p.retrace));
    execFileSync(resolve(native, 'zephyrdive-capture'), ['--data', resolve(native, 'data'), '--png', dir,
      '--frames', `${first}-${last}`], { stdio: 'ignore' });
    const nativePicture = (n) => readPng(readFileSync(join(dir, String(n).padStart(6, '0') + '.png')));
    const same = (png, p) => png.width === p.width && png.height === p.height && png.rgba.every((v, i) => v === p.rgba[i]);
    let matched = 0;
    for (const p of pictures) {
      if (late(p.retrace)) continue;
      if (same(nativePicture(p.retrace - shift(p.retrace)), p)) {
        ++matched;
        continue;
      }
      const other = [];
      for (let n = first; n <= last; ++n) if (same(nativePicture(n), p)) other.push(n);
      throw new Error(`the picture of retrace ${p.retrace} is not the native capture's of ${p.retrace - shift(p.retrace)} ` +
                      `(it is that of retraces ${other.join(', ') || 'none'}; lost: ${lostRetraces.join(', ') || 'none'})`);
    }
    if (matched < 3) throw new Error(`only ${matched} pictures could be compared; retraces lost: ${lostRetraces.join(', ')}`);
    if (problems.length) throw new Error(problems.join('; '));
    return `credits ${seconds.toFixed(1)} s after the last key; ${matched} of the retraces ` +
           `${pictures.map((p) => p.retrace).join(', ')} as captured`;
  } finally {
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

// After a start= link, the show ended with a key: Play again plays the
// whole show from its start with the same answers, no question asked.
export async function againTest(browser, url) {
  const problems = [];
  const page = await openPage(browser, url + '?start=RunCredits&answers=5000', { width: 1024, height: 768 }, problems);
  try {
    await startShow(page, false);
    await sleep(1000);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 60000 });
    if (!(await page.$eval('#again', (e) => e.checkVisibility()))) throw new Error('no Play again button');
    const before = await page.evaluate(() => ({ pictures: window.zdStats.pictures, events: window.zdStats.events.length }));
    await page.click('#again');
    await page.waitForFunction((n) => document.body.dataset.state === 'show' && window.zdStats.pictures > n + 20,
                               { timeout: 30000 }, before.pictures);
    const again = await page.evaluate((n) => ({ scenes: window.zdStats.events.slice(n).filter(([, t]) => t.startsWith('scene ')),
      prompts: window.zdStats.prompts, address: location.search }), before.events);
    if (again.scenes[0]?.[1] !== 'scene RunStarFlight' || again.prompts !== 0 || again.address !== '?answers=5000')
      throw new Error('Play again: ' + JSON.stringify(again));
    if (problems.length) throw new Error(problems.join('; '));
  } finally {
    await page.close();
  }
}

// Offline once visited and installable: load, take the server away, load
// again: the dialogue comes. A new build on the server that arrives while
// the dialogue waits for its first key is taken at once: the page reloads
// itself.
export async function offlineTest(browser, site, sources) {
  const dir = mkdtempSync(join(tmpdir(), 'zd-site-'));
  cpSync(site, dir, { recursive: true });
  let server = await serve(dir);
  const port = server.port;
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const prompted = () => page.waitForFunction(() => window.zdStats && window.zdStats.prompts > 0, { timeout: 30000 });
  try {
    await page.goto(server.url);
    await prompted();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30000 });
    // Installable as an app: the browser's own list of what would stop it is empty.
    const cdp = await page.createCDPSession();
    // (The test's own browser context is an incognito one; that says nothing of the site.)
    const installabilityErrors = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors
      .filter((e) => e.errorId !== 'in-incognito');
    if (installabilityErrors.length) throw new Error('not installable: ' + JSON.stringify(installabilityErrors));
    server.close();
    await page.reload();
    await prompted();
    // A new build: another page, and its worker with the new hashes.
    const index = join(dir, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('</footer>', ' · updated</footer>'));
    execFileSync(process.execPath, [join(sources, 'finish-site.mjs'), dir, join(sources, 'sw.js')]);
    server = await serve(dir, { port });
    await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
    await page.waitForFunction(() => document.querySelector('footer').textContent.includes('updated'), { timeout: 30000 })
      .catch(() => { throw new Error('the new build was not taken while the dialogue waited'); });
  } finally {
    await context.close();
    server.close();
    rmSync(dir, { recursive: true, force: true });
  }
}
