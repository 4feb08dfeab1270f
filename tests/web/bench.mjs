// The web page's figures, each beside its goal: load to the first frame on
// localhost, what the page downloads (gzip-compressed, as a web host sends
// it), the page's CPU while the program waits in a field, and the pacing of
// a squash against the machine's 70.087 Hz.
// Usage: node bench.mjs SITE_DIR [SECONDS]
import path from "node:path";
import * as lib from "./lib.mjs";

const site = path.resolve(process.argv[2]);
const seconds = Number(process.argv[3] || 10);
const kFrameMs = 1000 / 70.087;

const server = await lib.serve(site, { gzip: true });
const browser = await lib.launch();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (what, value, goal, unit) =>
  console.log(`${what.padEnd(44)} ${value.toFixed(2).padStart(9)} ${unit.padEnd(10)} goal ${String(goal).padStart(6)} ${unit.padEnd(10)} ratio ${(value / goal).toFixed(2)}`);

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
    downloaded = server.requests.reduce((n, r) => n + r.bytes, 0);
    await page.close();
  }
  line("page load to the first frame (median of 5)", median(loads), 1000, "ms");
  line("  of which from the start to the first frame", median(starts), 1000, "ms");
  line("downloaded by the page, gzip-compressed", downloaded / 1024, 300, "KB");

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
  await server.close();
}
