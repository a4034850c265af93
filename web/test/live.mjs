// The live page in a real browser: the dialogue answered with key presses,
// graphics on the canvas at a few moments (not black, changing), the audio
// context running with the heard position moving, then a key ends the show
// with the outro and the exit screen, with nothing in the page's console.
const kExitLine = 'Special thanks to BWSB author for the player';

// A summary of what the canvas shows now (drawn again and read back): lit
// pixels and a hash.
async function canvasSummary() {
  const picture = await window.zdCanvasPicture();
  const data = atob(picture.rgba);
  let lit = 0;
  let hash = 2166136261;
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b] = [data.charCodeAt(i), data.charCodeAt(i + 1), data.charCodeAt(i + 2)];
    if (r | g | b) ++lit;
    hash = Math.imul(hash ^ r ^ (g << 8) ^ (b << 16), 16777619);
  }
  return { lit, hash: hash >>> 0, width: picture.width, height: picture.height };
}

// Answers the dialogue one key per prompt, each once its prompt is up;
// `before` prompts came earlier in the page's life.
export async function answerDialogue(page, answers, before = 0) {
  for (const [i, key] of [...answers].entries()) {
    await page.waitForFunction((n) => window.zdStats && window.zdStats.prompts > n &&
      'prompt' in document.body.dataset, { timeout: 30000 }, before + i);
    await page.keyboard.press(key);
  }
}

export async function liveTest(browser, url, { answers = '5000', samplesAt = [3, 12, 20] } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`);
  });
  try {
    await page.goto(url);
    await answerDialogue(page, answers);
    const started = Date.now();
    const summaries = [];
    for (const at of samplesAt) {
      const wait = at * 1000 - (Date.now() - started);
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      summaries.push(await page.evaluate(canvasSummary));
    }
    for (const [i, s] of summaries.entries()) {
      if (s.width < 320 || s.lit < s.width * s.height / 100)
        throw new Error(`the canvas is black at ${samplesAt[i]} s: ${JSON.stringify(s)}`);
    }
    if (new Set(summaries.map((s) => s.hash)).size < summaries.length)
      throw new Error('the canvas did not change between samples: ' + JSON.stringify(summaries));

    const sound = await page.evaluate(async () => {
      const first = window.zdSound();
      await new Promise((r) => setTimeout(r, 500));
      return { first, second: window.zdSound() };
    });
    if (sound.second.state !== 'running') throw new Error('the audio context is ' + sound.second.state);
    if (!(sound.second.heard > sound.first.heard))
      throw new Error('the heard position does not move: ' + JSON.stringify(sound));

    // Pause stops the clock and the sound; pressed again, both go on.
    await page.keyboard.press('Pause');
    const paused = await page.evaluate(async () => {
      await new Promise((r) => setTimeout(r, 100));
      const before = { retraces: window.zdStats.retraces, heard: window.zdSound().heard };
      await new Promise((r) => setTimeout(r, 1000));
      return { before, after: { retraces: window.zdStats.retraces, ...window.zdSound() } };
    });
    if (paused.after.retraces !== paused.before.retraces || paused.after.heard !== paused.before.heard ||
        paused.after.state !== 'suspended')
      throw new Error('Pause did not stop the show: ' + JSON.stringify(paused));
    await page.keyboard.press('Pause');
    await page.waitForFunction((n) => window.zdStats.retraces > n + 30 && window.zdSound().state === 'running',
                               { timeout: 5000 }, paused.after.retraces);

    const state = await page.evaluate(() => document.body.dataset.state);
    if (state !== 'show') throw new Error('the show is not running: ' + state);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 60000 });
    const end = await page.evaluate(() => ({
      code: document.body.dataset.exitCode,
      console: document.getElementById('console').textContent,
      stats: window.zdStats,
    }));
    if (end.code !== '0') throw new Error('exit status ' + end.code);
    if (!end.console.includes(kExitLine)) throw new Error('no exit screen: ' + end.console);
    if (end.stats.pictures < 100) throw new Error('few pictures drawn: ' + JSON.stringify(end.stats));
    if (problems.length) throw new Error(problems.join('\n'));
    return end.stats;
  } finally {
    await page.close();
  }
}
