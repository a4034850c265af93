// Finishes the built site: the page's own scripts minified, the sizes of
// the program and its data in the page, the service worker with the hash of
// every file, and beside each large file its gzip and brotli copies for web
// servers that serve those.
//
//   node finish-site.mjs SITE_DIR SW_TEMPLATE [TOOLS_DIR]
// TOOLS_DIR: the folder whose node_modules holds terser (the web tests'
// packages, which scripts/web installs); without it the scripts stay as written.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const [site, template, tools] = process.argv.slice(2);
if (!site || !template) {
  console.error('usage: node finish-site.mjs SITE_DIR SW_TEMPLATE [TOOLS_DIR]');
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

// The page's loading line counts the program's and the data's bytes against
// their sizes, which a compressed transfer does not tell.
const index = join(site, 'index.html');
const sizes = Object.fromEntries(['zephyrdive.wasm', 'zephyrdive.data'].map((n) => [n, statSync(join(site, n)).size]));
const page = readFileSync(index, 'utf8');
const filled = page.replace(/<meta name="zd-sizes" content="[^"]*">/,
  `<meta name="zd-sizes" content="${JSON.stringify(sizes).replaceAll('"', '&quot;')}">`);
if (filled === page && !page.includes('name="zd-sizes"')) throw new Error('index.html has no zd-sizes line');
writeFileSync(index, filled);

const files = {};
for (const name of readdirSync(site).sort()) {
  if (kCompressed.test(name) || name === kWorker || !statSync(join(site, name)).isFile()) continue;
  files[name] = createHash('sha256').update(readFileSync(join(site, name))).digest('hex').slice(0, 16);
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
