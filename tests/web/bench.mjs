// The web page's figures, each beside its goal: load to the first frame on
// localhost, what the page downloads (compressed, as a web host sends it),
// a first visit on a slow link, the page's CPU while the program waits in a
// field, the pacing of a squash against the machine's 70.087 Hz, and the
// page's CPU at the menu and in a field against a static page's in the same
// browser, Chromium and Firefox ESR.
// Usage: node bench.mjs SITE_DIR [SECONDS]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import * as lib from "./lib.mjs";

const site = path.resolve(process.argv[2]);
const seconds = Number(process.argv[3] || 10);
const kFrameMs = 1000 / 70.087;

const server = await lib.serve(site, { gzip: true, brotli: true });
const browser = await lib.launch();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (what, value, goal, unit) =>
  console.log(`${what.padEnd(44)} ${value.toFixed(2).padStart(9)} ${unit.padEnd(10)} goal ${String(goal).padStart(6)} ${unit.padEnd(10)} ratio ${(value / goal).toFixed(2)}`);

// A first visit on a slow link (a 2 s round trip, 50 KB/s down): when the
// start shows, when the first picture does once it is clicked at once, and
// every byte the visit costs, the offline copy's included (counted until the
// page's worker has taken its files and the link has been quiet for 2 s).
async function firstVisit(server) {
  const fresh = await lib.launch();
  const context = fresh.context;
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.emulateNetworkConditions",
                 { offline: false, latency: 2000, downloadThroughput: 50 * 1024, uploadThroughput: 50 * 1024 });
  server.requests.length = 0;
  await page.goto(server.url, { waitUntil: "commit" });
  await page.waitForSelector("#qph-start", { state: "visible", timeout: 120000 });
  const startShown = await page.evaluate(() => performance.now());
  await page.click("#qph-start");
  await page.waitForFunction(() => window.qph && qph.stats.firstFrameMs !== null, null, { timeout: 120000 });
  const firstPicture = await page.evaluate(() => qph.stats.firstFrameMs);
  await page.evaluate(() => "serviceWorker" in navigator && navigator.serviceWorker.ready);
  for (let n = -1; n !== server.requests.length;) {
    n = server.requests.length;
    await page.waitForTimeout(2000);
  }
  const bytes = server.requests.reduce((n, r) => n + r.bytes, 0);
  line("first visit, 2 s round trip, 50 KB/s: start shown", startShown / 1000, 7, "s");
  line("  the first picture", firstPicture / 1000, 7, "s");
  line(`  bytes on the wire (${server.requests.length} answers)`, bytes / 1024, 100, "KB");
  await fresh.close();
}

try {
  // Load to the first frame, five fresh loads, each started as soon as
  // the page shows.
  const loads = [];
  const starts = [];
  let downloaded = 0;
  for (let i = 0; i < 5; ++i) {
    server.requests.length = 0;
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.click("#qph-start");
    await page.waitForFunction(() => window.qph && qph.stats.firstFrameMs !== null);
    const s = await page.evaluate(() => qph.stats);
    loads.push(s.firstFrameMs);
    starts.push(s.firstFrameMs - Math.max(s.startMs, s.readyMs));
    // The first load's bytes: the later ones are the browser's copies, checked again.
    if (i === 0) downloaded = server.requests.reduce((n, r) => n + r.bytes, 0);
    await page.close();
  }
  line("page load to the first frame (median of 5)", median(loads), 1000, "ms");
  line("  of which from the start to the first frame", median(starts), 1000, "ms");
  line("downloaded by the page's first load, compressed", downloaded / 1024, 300, "KB");
  await firstVisit(server);

  const { page } = await lib.open(browser.context, server.url, { first: false });
  await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
  let cdp = null;
  const busy = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return m.TaskDuration;
  };
  async function cpuOver(what) {
    if (!cdp) {
      cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
    }
    const before = await busy();
    const started = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const share = ((await busy()) - before) / ((Date.now() - started) / 1000);
    line(`CPU of the page ${what} (${seconds} s)`, share * 100, 2, "% of core");
  }

  // The frames of a screen change against the page's clock when the
  // program posted them: 0 for frames exactly 1/70.087 s apart.
  async function pacing(key, what, done) {
    await page.waitForTimeout(1000);
    await page.evaluate(() => {
      qph.stats.posted.length = 0;
      qph.stats.shown.length = 0;
      qph.stats.keep = true;
    });
    await page.keyboard.press(key);
    await page.waitForFunction(done);
    await page.waitForTimeout(1500);
    const { posted, shown } = await page.evaluate(() => {
      qph.stats.keep = false;
      return { posted: qph.stats.posted, shown: qph.stats.shown };
    });
    const worst = Math.max(...posted.map(([, ahead]) => Math.abs(ahead)));
    const span = (posted.at(-1)[0] - posted[0][0]) / kFrameMs;
    console.log(`${what}: ${posted.length} changed frames over ${span.toFixed(1)} frame times, ` +
                `${shown.length} put on the canvas at the display's refreshes`);
    line(`  furthest from their time`, worst / kFrameMs, 1, "frames");
  }

  await pacing("Enter", "menu to info viewer (the viewer grows)",
               () => !(qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4")));
  await cpuOver("in the info viewer");
  await pacing("Escape", "info viewer to menu (squash and grow)",
               () => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Handle: blank"));
  await page.waitForTimeout(1000);
  await cpuOver("waiting in a field");
  await page.close();
} finally {
  await browser.close();
}

// The renderer's CPU, all of its threads, as the browser counts it
// (SystemInfo.getProcessInfo), while the program waits at the menu and in a
// field, against a static page in the same browser, one tab at a time.
const kStatic = `<!doctype html><html><body style="background:#000;color:#aaa;font:16px sans-serif">
<h1>QUENTAPHiR</h1><p>A page that shows text and nothing else: no timer, no animation.</p></body></html>`;
server.pages["static.html"] = kStatic;
// What a blinking cursor costs any page in this browser, for the figures in
// a field: a focused text field (its caret), and a canvas of the picture's
// size that changes two pixel rows at the cursor's blink.
server.pages["caret.html"] = `<!doctype html><body><input id="i" aria-label="a field"><script>i.focus()</script>`;
server.pages["blink.html"] = `<!doctype html><body style="margin:0;background:#000">
<canvas id="c" width="720" height="400" style="width:1328px;height:996px;image-rendering:pixelated"></canvas><script>
const x = c.getContext("2d", { alpha: false }), picture = x.createImageData(720, 400);
let on = false;
setInterval(() => {
  on = !on;
  for (let i = 720 * 4 * 300; i < 720 * 4 * 302; i += 4) picture.data.set([on ? 170 : 0, 0, 0, 255], i);
  requestAnimationFrame(() => x.putImageData(picture, 0, 0, 0, 300, 720, 2));
}, 16 * 1000 / 70.087);
</script>`;
const chromium = await lib.launchPuppeteer("chromium");
try {
  const cdp = await chromium.target().createCDPSession();
  const renderers = async () => {
    const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
    return processInfo.filter((p) => p.type === "renderer").reduce((n, p) => n + p.cpuTime, 0);
  };
  const share = async (page) => {
    const [a, t0] = [await renderers(), Date.now()];
    const sleeps0 = await page.evaluate(() => (window.qph ? qph.stats.sleeps : 0));
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const [z, t1] = [await renderers(), Date.now()];
    const sleeps1 = await page.evaluate(() => (window.qph ? qph.stats.sleeps : 0));
    return { cpu: (100 * (z - a)) / ((t1 - t0) / 1000), wakes: (sleeps1 - sleeps0) / ((t1 - t0) / 1000) };
  };
  for (const p of await chromium.pages()) await p.close();
  // The static page once before the program's and once after, each settled
  // after its load; their mean is the base.
  const staticShare = async (name = "static.html") => {
    const still = await chromium.newPage();
    await still.setViewport({ width: 1500, height: 1000 });
    await still.goto(server.url + name);
    await new Promise((r) => setTimeout(r, 3000));
    const m = await share(still);
    await still.close();
    return m.cpu;
  };
  const before = await staticShare();
  const page = await chromium.newPage();
  await page.setViewport({ width: 1500, height: 1000 });
  await page.goto(server.url);
  await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
  await page.click("#qph-start");
  await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
  // The browser compiles the program's hot code again a while after its start.
  await new Promise((r) => setTimeout(r, 8000));
  const figures = [["at the menu", await share(page), 2]];
  for (const key of ["ArrowDown", "Enter"]) {
    await page.keyboard.press(key);
    await page.waitForFunction(() => qph.keysWaiting() === 0);
  }
  await page.waitForFunction(() => qph.stats.said.at(-1).includes("Handle: blank"));
  await new Promise((r) => setTimeout(r, 3000));
  figures.push(["waiting in a field", await share(page), 3]);
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { get: () => "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  figures.push(["in a field, the tab hidden", await share(page), 3]);
  await page.close();
  const base = (before + (await staticShare())) / 2;
  console.log(`${"renderer CPU, a static page".padEnd(44)} ${base.toFixed(3).padStart(9)} % of core`);
  for (const [what, m, goal] of figures)
    console.log(`${("renderer CPU " + what).padEnd(44)} ${m.cpu.toFixed(3).padStart(9)} % of core, ` +
                `${(m.cpu / base).toFixed(2)}x the static page (goal ${goal}x), ${m.wakes.toFixed(1)} wake-ups a second`);
  for (const [what, name] of [["a focused text field alone", "caret.html"], ["a canvas blinking a cursor alone", "blink.html"]]) {
    const cpu = await staticShare(name);
    console.log(`${("renderer CPU, " + what).padEnd(44)} ${cpu.toFixed(3).padStart(9)} % of core, ${(cpu / base).toFixed(2)}x the static page`);
  }
} finally {
  await chromium.close();
}

// The same in Firefox ESR: the CPU of its processes for web pages (from
// /proc, in clock ticks), at the menu and in a field, against the static
// page; the page's tab is the only one open.
const firefox = await lib.launchPuppeteer("firefox");
try {
  const tree = (pid) => {
    let kids = [];
    try {
      kids = execFileSync("ps", ["--ppid", String(pid), "-o", "pid="], { encoding: "utf8" }).split("\n").map((k) => k.trim()).filter(Boolean);
    } catch {}
    return [pid, ...kids.flatMap((k) => tree(Number(k)))];
  };
  const ticks = () => {
    let n = 0;
    for (const pid of tree(firefox.process().pid)) {
      try {
        if (!/ tab$/.test(fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ").trim())) continue;
        const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
        n += Number(fields[11]) + Number(fields[12]);
      } catch {}
    }
    return n;
  };
  const perSecond = 100; // clock ticks a second (USER_HZ on Linux)
  const share = async () => {
    const [a, t0] = [ticks(), Date.now()];
    await new Promise((r) => setTimeout(r, seconds * 1000));
    return (100 * (ticks() - a)) / perSecond / ((Date.now() - t0) / 1000);
  };
  const settled = async (name) => {
    const page = await firefox.newPage();
    await page.setViewport({ width: 1500, height: 1000 });
    await page.goto(server.url + name);
    await new Promise((r) => setTimeout(r, 3000));
    const cpu = await share();
    await page.close();
    return cpu;
  };
  const before = await settled("static.html");
  const page = await firefox.newPage();
  await page.setViewport({ width: 1500, height: 1000 });
  await page.goto(server.url);
  await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
  await page.click("#qph-start");
  await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
  await new Promise((r) => setTimeout(r, 5000));
  const figures = [["at the menu", await share(), 2]];
  for (const key of ["ArrowDown", "Enter"]) {
    await page.keyboard.press(key);
    await page.waitForFunction(() => qph.keysWaiting() === 0);
  }
  await page.waitForFunction(() => qph.stats.said.at(-1).includes("Handle: blank"));
  await new Promise((r) => setTimeout(r, 3000));
  figures.push(["waiting in a field", await share(), 3]);
  await page.close();
  const base = (before + (await settled("static.html"))) / 2;
  console.log(`${"firefox content CPU, a static page".padEnd(44)} ${base.toFixed(3).padStart(9)} % of core`);
  for (const [what, cpu, goal] of figures)
    console.log(`${("firefox content CPU " + what).padEnd(44)} ${cpu.toFixed(3).padStart(9)} % of core, ` +
                `${(cpu / base).toFixed(2)}x the static page (goal ${goal}x)`);
} finally {
  await firefox.close();
  await server.close();
}
