// The page's files kept in the browser, so that a page loaded once starts
// without the network: each file from the network while there is one (so a
// new build is seen at once), and from the copy when there is none. The
// copy is first made of what the page has just fetched: the browser's own
// cache gives those again without the network.
"use strict";
const kCache = "qphapply";
const kFiles = ["./", @QPH_CACHED_FILES@, "qphapply.js", "qphapply.wasm"];

self.addEventListener("install", (e) => {
  e.waitUntil(caches.open(kCache)
    .then((c) => c.addAll(kFiles.map((f) => new Request(f, { cache: "force-cache" }))))
    .then(() => self.skipWaiting()));
});
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  if (e.request.method !== "GET" || new URL(e.request.url).origin !== location.origin) return;
  e.respondWith(
    fetch(e.request)
      .then((answer) => {
        if (answer.ok) {
          const copy = answer.clone();
          caches.open(kCache).then((c) => c.put(e.request, copy));
        }
        return answer;
      })
      .catch(() => caches.match(e.request, { ignoreSearch: true })
        .then((kept) => kept || (e.request.mode === "navigate" ? caches.match("./") : undefined))
        .then((kept) => kept || Response.error())),
  );
});
