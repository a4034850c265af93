// Finishes the built site: the page's own scripts minified, the program's
// and the data's sizes and hashes in the page (its loading line and its
// check of what arrived), the stand-in show's scenes and length from a
// capture log, the service worker with the hash of every file, and beside
// each large file its gzip and brotli copies for web servers that serve
// those.
//
//   node finish-site.mjs SITE_DIR SW_TEMPLATE [TOOLS_DIR] [--timeline CAPTURE_LOG]
// TOOLS_DIR: the folder whose node_modules holds terser (the web tests'
// packages, which scripts/web installs); without it the scripts stay as written.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const args = process.argv.slice(2);
const at = args.indexOf('--timeline');
const captureLog = at >= 0 ? args[at + 1] : null;
if (at >= 0) args.splice(at, 2);
const [site, template, tools] = args;
if (!site || !template || (at >= 0 && !captureLog)) {
  console.error('usage: node finish-site.mjs SITE_DIR SW_TEMPLATE [TOOLS_DIR] [--timeline CAPTURE_LOG]');
  process.exit(64);
}
const kProgramScript = 'zephyrdive.js';  // emscripten's, minified already

// terser, where the tools folder has it.
async function minifier() {
  if (!tools) return null;
  try {
    const path = createRequire(join(tools, 'package.json')).resolve('terser');
    return (await import(pathToFileURL(path).href)).minify;
  } catch {
    console.log('finish-site: the page\'s scripts are not minified: terser is not installed (scripts/web installs it)');
    return null;
  }
}
const minify = await minifier();
async function minified(name, source) {
  if (!minify) return source;
  // A script that imports or exports is a module: its own names can go too.
  const module = /^\s*(import|export)\b/m.test(source);
  const result = await minify(source, { module, compress: { passes: 2 }, mangle: true, format: { comments: false } });
  if (!result.code) throw new Error(`terser gave nothing for ${name}`);
  return result.code;
}
for (const name of readdirSync(site).sort()) {
  if (!name.endsWith('.js') || name === kProgramScript) continue;
  writeFileSync(join(site, name), await minified(name, readFileSync(join(site, name), 'utf8')));
}
const kCompressed = /\.(gz|br)$/;
const kWorker = 'sw.js';
const kCompressAbove = 1024;
const sha256 = (data) => createHash('sha256').update(data).digest('hex');

// A compressed transfer does not tell the sizes; the hashes tell a damaged
// or cut file from the build's own.
const index = join(site, 'index.html');
let page = readFileSync(index, 'utf8');
const fill = (name, value) => {
  const line = new RegExp(`<meta name="${name}" content="[^"]*">`);
  if (!line.test(page)) throw new Error(`index.html has no ${name} line`);
  page = page.replace(line, `<meta name="${name}" content="${JSON.stringify(value).replaceAll('"', '&quot;')}">`);
};
fill('zd-files', Object.fromEntries(['zephyrdive.wasm', 'zephyrdive.data'].map((n) => {
  const data = readFileSync(join(site, n));
  return [n, { bytes: data.length, sha256: sha256(data) }];
})));
// The scenes' first retraces and the retrace of the end ("# 549 scene
// RunZoomSprite", "# 13952 exit 0").
if (captureLog) {
  const scenes = [];
  let end = 0;
  for (const line of readFileSync(captureLog, 'utf8').split('\n')) {
    const m = /^# (\d+) (scene (\S+)|exit 0)$/.exec(line);
    if (m && m[3]) scenes.push([m[3], Number(m[1])]);
    else if (m) end = Number(m[1]);
  }
  if (!scenes.length || !end) throw new Error(`${captureLog} is not the log of a whole show`);
  fill('zd-timeline', { scenes, end });
}
writeFileSync(index, page);

const files = {};
for (const name of readdirSync(site).sort()) {
  if (kCompressed.test(name) || name === kWorker || !statSync(join(site, name)).isFile()) continue;
  files[name] = sha256(readFileSync(join(site, name))).slice(0, 16);
}
const worker = readFileSync(template, 'utf8').replace(/const kFiles = \{[^}]*\};/,
  `const kFiles = ${JSON.stringify(files, null, 1)};`);
if (!worker.includes(`"index.html"`)) throw new Error('the worker template has no table of files');
writeFileSync(join(site, kWorker), await minified(kWorker, worker));

for (const name of [...Object.keys(files), kWorker]) {
  const data = readFileSync(join(site, name));
  if (data.length < kCompressAbove || name.endsWith('.png')) {
    // No copies, and none left from a build where the file was larger.
    for (const suffix of ['.gz', '.br']) rmSync(join(site, name + suffix), { force: true });
    continue;
  }
  writeFileSync(join(site, name + '.gz'), gzipSync(data, { level: 9 }));
  writeFileSync(join(site, name + '.br'), brotliCompressSync(data, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length } }));
}
