// What the browser tests and measurements share: the site on a local static
// server (no special headers, as any web host serves it) and Debian's
// Chromium without a display, driven by puppeteer-core.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.md': 'text/markdown',
};

// `pages` adds pages of the test's own ({ '/host.html': html }); `port` 0
// takes any free one. A request that accepts brotli gets the site's .br copy
// where there is one, as a web server set up for them sends it.
export function serve(site, { port = 0, pages = {} } = {}) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (path in pages) {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(pages[path]);
      return;
    }
    const file = join(site, path.endsWith('/') ? path + 'index.html' : path);
    try {
      if (!file.startsWith(site) || !statSync(file).isFile()) throw new Error('not found');
      const headers = { 'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-cache' };
      let body;
      if (/\bbr\b/.test(req.headers['accept-encoding'] ?? '') && existsSync(file + '.br')) {
        body = readFileSync(file + '.br');
        headers['Content-Encoding'] = 'br';
      } else {
        body = readFileSync(file);
      }
      res.writeHead(200, { ...headers, 'Content-Length': body.length });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({
        url: `http://localhost:${server.address().port}/`,
        port: server.address().port,
        close: () => {
          server.close();
          server.closeAllConnections();
        },
      });
    });
  });
}

export function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch { /* next */ }
  }
  throw new Error('chromium is not on PATH (scripts/web setup installs it)');
}

export async function launch(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), 'zd-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`,
    // A page without a window counts as hidden: keep its timers and frames going.
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows',
    // WebGL without a GPU: SwiftShader, asked for (else Chromium warns and falls back anyway).
    '--enable-unsafe-swiftshader', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args, ignoreDefaultArgs: ['--headless'],
    protocolTimeout: 600000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}
