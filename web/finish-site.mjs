// Finishes the built site: the sizes of the program and its data in the
// page, the service worker with the hash of every file, and beside each
// large file its gzip and brotli copies for web servers that serve those.
//
//   node finish-site.mjs SITE_DIR SW_TEMPLATE
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const [site, template] = process.argv.slice(2);
if (!site || !template) {
  console.error('usage: node finish-site.mjs SITE_DIR SW_TEMPLATE');
  process.exit(64);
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
writeFileSync(join(site, kWorker), worker);

for (const name of [...Object.keys(files), kWorker]) {
  const data = readFileSync(join(site, name));
  if (data.length < kCompressAbove || name.endsWith('.png')) continue;
  writeFileSync(join(site, name + '.gz'), gzipSync(data, { level: 9 }));
  writeFileSync(join(site, name + '.br'), brotliCompressSync(data, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length } }));
}
