// Measures the web build in Debian's Chromium without a display:
//   size     each file of the site as it is and its precompressed copies (gzip -9, brotli -q 11)
//   prompt   from the start of loading to the dialogue's first prompt (median of five)
//   show     the whole live show (dialogue 5000, no key until the end): retraces
//            missed, the retrace rate against 70.086 Hz, the browser's CPU use
//   look     40 s of the show in a 1280x1024 page, sharp and with ?look=vga: the
//            main thread's busy time, pictures drawn, retraces missed, and
//            what the look's own calls take (not in the default list)
//
//   node measure.mjs --site build-web/site [--query present=2d] [size] [prompt] [show] [look]
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { launch, serve } from './browser.mjs';
import { answerDialogue } from './live.mjs';

const args = process.argv.slice(2);
const site = resolve(args[args.indexOf('--site') + 1]);
// Words added to the page's address, as in present=2d (the 2D canvas instead of WebGL).
const query = args.includes('--query') ? '?' + args[args.indexOf('--query') + 1] : '';
const wanted = args.filter((a) => ['size', 'prompt', 'show', 'look'].includes(a));
const what = wanted.length ? wanted : ['size', 'prompt', 'show'];  // look only when asked
const kRetraceHz = 25175000 / 359200;

const kb = (n) => (n / 1024).toFixed(1) + ' KB';

// Each file as it is and as its precompressed copies beside it (made here
// at the same levels where the build made none, as for the icons).
function measureSize() {
  let raw = 0, gz = 0, br = 0;
  console.log('Download (file: raw, gzip -9, brotli -q 11):');
  for (const name of readdirSync(site).sort()) {
    if (/\.(gz|br)$/.test(name)) continue;
    const data = readFileSync(join(site, name));
    const copy = (suffix, make) => existsSync(join(site, name + suffix)) ? statSync(join(site, name + suffix)).size
      : Math.min(data.length, make(data).length);
    const g = copy('.gz', (d) => gzipSync(d, { level: 9 }));
    const b = copy('.br', (d) => brotliCompressSync(d, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }));
    raw += data.length;
    gz += g;
    br += b;
    console.log(`  ${name}: ${kb(data.length)}, ${kb(g)}, ${kb(b)}`);
  }
  console.log(`  total: ${kb(raw)}, ${kb(gz)}, ${kb(br)}`);
}

async function measurePrompt(browser, url) {
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.createBrowserContext();  // nothing cached
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.zdStats && window.zdStats.firstPromptAt > 0, { timeout: 60000 });
    times.push(await page.evaluate(() => window.zdStats.firstPromptAt));
    await context.close();
  }
  times.sort((a, b) => a - b);
  console.log(`Load to the first prompt: ${times[2].toFixed(0)} ms (median of five, ` +
              `${times[0].toFixed(0)} to ${times[4].toFixed(0)} ms; local server, cache empty)`);
}

// Processor time (user + system) of a process and all its descendants, in seconds.
function treeCpuSeconds(root) {
  const parent = new Map();
  const ticks = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(fields[1]));
      ticks.set(Number(pid), Number(fields[11]) + Number(fields[12]));
    } catch { /* gone */ }
  }
  let total = 0;
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) {
      if (p === root) {
        total += t;
        break;
      }
    }
  }
  return total / 100;  // USER_HZ
}

async function measureShow(browser, url) {
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await answerDialogue(page, '5000');
  const pid = browser.process().pid;
  const cpuBefore = treeCpuSeconds(pid);
  const taskBefore = (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const wallBefore = Date.now();
  await page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 400000, polling: 1000 });
  const wall = (Date.now() - wallBefore) / 1000;
  const cpu = treeCpuSeconds(pid) - cpuBefore;
  const task = (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value - taskBefore;
  const s = await page.evaluate(() => ({ ...window.zdStats, sound: window.zdSound(),
                                         code: document.body.dataset.exitCode }));
  await page.close();
  const seconds = (s.lastRetraceAt - s.firstRetraceAt) / 1000;
  const rate = (s.retraces - 1) / seconds;
  console.log(`Whole live show (exit status ${s.code}, ${s.retraces} retraces, ${seconds.toFixed(1)} s):`);
  console.log(`  start-up, last dialogue key to the first graphics retrace: ${(s.showStartedAt - s.lastKeyAt).toFixed(0)} ms`);
  console.log(`  retraces in the show: ${s.showRetraces}, missed: ${s.lost}` +
              (s.lost ? ` (first at ${JSON.stringify(s.lostAt)})` : '') +
              `, latest wake-up after a retrace began: ${s.maxLateMs.toFixed(2)} ms`);
  console.log(`  retrace rate: ${rate.toFixed(3)} Hz against ${kRetraceHz.toFixed(3)} Hz ` +
              `(drift ${((rate / kRetraceHz - 1) * 1e6).toFixed(0)} ppm)`);
  console.log(`  pictures drawn: ${s.pictures} in ${s.animationFrames} animation frames; ` +
              `sound underruns: ${s.underruns}`);
  console.log(`  CPU: the page's main thread busy ${(100 * task / wall).toFixed(1)}% of the time; ` +
              `all of Chromium's processes ${(100 * cpu / wall).toFixed(1)}% of a core ` +
              `(${cpu.toFixed(1)} s over ${wall.toFixed(0)} s)`);
  if (errors.length) console.log('  page errors: ' + errors.join('; '));
}

async function measureLook(browser, url) {
  console.log('40 s of the show in a 1280x1024 page, the frame at its device pixels:');
  for (const look of ['sharp', 'vga']) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 1024 });
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    await page.goto(url + (look === 'vga' ? '?look=vga' : ''));
    await answerDialogue(page, '5000');
    const task = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const stats = () => page.evaluate(() => ({ ...window.zdStats }));
    const [t0, s0, w0] = [await task(), await stats(), Date.now()];
    await new Promise((done) => setTimeout(done, 40000));
    const [t1, s1, w1] = [await task(), await stats(), Date.now()];
    const frame = await page.evaluate(() => {
      const box = document.getElementById('frame').getBoundingClientRect();
      return `${Math.round(box.width * devicePixelRatio)}x${Math.round(box.height * devicePixelRatio)}`;
    });
    await page.close();
    const wall = (w1 - w0) / 1000;
    const lookFrames = (s1.lookFrames ?? 0) - (s0.lookFrames ?? 0);
    console.log(`  ${look} (${frame}): main thread busy ${(100 * (t1 - t0) / wall).toFixed(1)}%, ` +
                `${((s1.pictures - s0.pictures) / wall).toFixed(1)} pictures a second, ` +
                `retraces missed ${s1.lost - s0.lost}` +
                (lookFrames ? `, the look's calls ${(((s1.lookMs ?? 0) - (s0.lookMs ?? 0)) / lookFrames).toFixed(2)} ms a picture` : ''));
  }
}

const server = await serve(site);
const browser = await launch();
try {
  if (what.includes('size')) measureSize();
  if (what.includes('prompt')) await measurePrompt(browser, server.url + query);
  if (what.includes('show')) await measureShow(browser, server.url + query);
  if (wanted.includes('look')) await measureLook(browser, server.url);
} finally {
  await browser.close();
  server.close();
}
