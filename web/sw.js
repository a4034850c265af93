// The site offline: every file of the site, kept by its content. The build
// writes each file's hash into the table below, so that a new build is a new
// worker; it fetches only the files whose content changed, checks each
// against its hash, and drops the old copies once it takes over.
const kFiles = {/* name: hash, written by the build */};
const kCache = 'zephyrdive-site';

const keyOf = (name) => new URL(`${name}?content=${kFiles[name]}`, self.registration.scope).href;

async function hashOf(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return [...digest.subarray(0, 8)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function fetchChecked(name) {
  const response = await fetch(new Request(name, { cache: 'no-cache' }));
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  const body = await response.clone().arrayBuffer();
  if (await hashOf(body) !== kFiles[name]) throw new Error(`${name} is not the build's own`);
  return response;
}

// A file that cannot be kept fails the install: the pages are told why,
// once, since the site will not work offline.
async function tellPages(message) {
  for (const client of await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
    client.postMessage(message);
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    try {
      const cache = await caches.open(kCache);
      for (const name of Object.keys(kFiles)) {
        if (await cache.match(keyOf(name))) continue;
        await cache.put(keyOf(name), await fetchChecked(name));
      }
    } catch (e) {
      await tellPages({ offline: 'failed', why: e && e.message ? e.message : String(e) });
      throw e;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    const wanted = new Set(Object.keys(kFiles).map(keyOf));
    for (const request of await cache.keys())
      if (!wanted.has(request.url)) await cache.delete(request);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || !url.href.startsWith(self.registration.scope)) return;
  let name = url.pathname.slice(new URL(self.registration.scope).pathname.length);
  if (name === '') name = 'index.html';
  if (!(name in kFiles)) return;
  event.respondWith((async () => {
    const cached = await caches.match(keyOf(name));
    return cached ?? fetch(event.request);
  })());
});
