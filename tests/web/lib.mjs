// Shared by the browser tests and the benchmark: a local web server for the
// built page (and for what the page sends), Debian's chromium driven by
// playwright-core, and the headless program for the pictures and records
// the page must match.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { chromium } from "playwright-core";
import puppeteer from "puppeteer-core";

// A test's named checks: each runs to its end, a failure does not stop the
// next; finish() tells how many failed and ends the process by it. With
// QPH_CHECKS set, only the checks whose names it matches (a regular
// expression) run.
export function checks() {
  const results = [];
  const only = process.env.QPH_CHECKS ? new RegExp(process.env.QPH_CHECKS) : null;
  return {
    async check(name, body) {
      if (only && !only.test(name)) return;
      const started = Date.now();
      try {
        await body();
        results.push(true);
        console.log(`ok   ${name} (${Date.now() - started} ms)`);
      } catch (e) {
        results.push(false);
        console.log(`FAIL ${name}\n     ${String(e.stack || e).split("\n").join("\n     ")}`);
      }
    },
    finish() {
      const failed = results.filter((r) => !r).length;
      console.log(failed ? `${failed} of ${results.length} failed` : `all ${results.length} passed`);
      process.exit(failed ? 1 : 0);
    },
  };
}

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".png": "image/png",
};

// Serves `site` on 127.0.0.1 at a free port. Every request is counted with
// its size on the wire; POSTs to /submit are kept (or answered with
// `submitStatus`, or never answered while `submitSilent`); `delayMs` holds
// the files whose names match `delayed` back (the program's by default) to
// make the page load slowly; `missing` names files that are not found;
// `gzip` compresses what is sent, as a real host would, and `brotli` sends
// the build's NAME.br copies where the browser takes them. Each file comes
// with a validator, and a browser's copy that is still the file's is
// answered "not modified". `pages` adds pages of the test's own by name.
export async function serve(site, options = {}) {
  const state = { requests: [], submitted: [], submitStatus: 200, submitSilent: false, delayMs: 0, delayed: /^qphapply/,
                  missing: [], gzip: false, brotli: false, pages: {}, ...options };
  const held = new Set();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    if (req.method === "POST" && url.pathname === "/submit" && state.submitSilent) {
      // Takes the bytes and answers nothing, as a server that hangs.
      req.resume();
      held.add(res);
      return;
    }
    if (req.method === "POST" && url.pathname === "/submit") {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => {
        state.submitted.push(Buffer.concat(chunks));
        res.writeHead(state.submitStatus, { "Content-Type": "text/plain" });
        res.end(state.submitStatus === 200 ? "ok" : "refused");
      });
      return;
    }
    const name = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname.slice(1));
    if (state.pages[name]) {
      res.writeHead(200, { "Content-Type": kTypes[".html"] });
      res.end(state.pages[name]);
      return;
    }
    const file = path.join(site, name);
    if (state.missing.includes(name) || !file.startsWith(site + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    let body = fs.readFileSync(file);
    const accepted = req.headers["accept-encoding"] || "";
    const headers = { "Content-Type": kTypes[path.extname(file)] || "application/octet-stream", "Cache-Control": "no-cache",
                      "Vary": "Accept-Encoding" };
    if (state.brotli && /\bbr\b/.test(accepted) && fs.existsSync(file + ".br")) {
      body = fs.readFileSync(file + ".br");
      headers["Content-Encoding"] = "br";
    } else if (state.gzip && /gzip/.test(accepted)) {
      body = zlib.gzipSync(body, { level: 9 });
      headers["Content-Encoding"] = "gzip";
    }
    const { mtimeMs, size } = fs.statSync(file);
    headers.ETag = `"${mtimeMs.toString(36)}-${size}-${headers["Content-Encoding"] || "identity"}"`;
    const fresh = (req.headers["if-none-match"] || "").includes(headers.ETag);
    state.requests.push({ name, bytes: fresh ? 0 : body.length });
    const send = () => {
      if (fresh) {
        res.writeHead(304, { ETag: headers.ETag, "Cache-Control": "no-cache" });
        res.end();
        return;
      }
      res.writeHead(200, { ...headers, "Content-Length": body.length });
      res.end(body);
    };
    if (state.delayMs && state.delayed.test(name)) setTimeout(send, state.delayMs);
    else send();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  state.url = `http://127.0.0.1:${server.address().port}/`;
  Object.defineProperty(state, "listening", { get: () => server.listening });
  state.close = () => new Promise((resolve) => {
    for (const res of held) res.destroy();
    server.close(resolve);
    server.closeAllConnections();
  });
  return state;
}

function onPath(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  return null;
}

export function findChromium() {
  return onPath("chromium") || onPath("chromium-browser");
}

// Debian's chromium with a profile of its own; `options` as Playwright's
// for a context (a phone's viewport, touch).
export async function launch(options = {}) {
  const executablePath = findChromium();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qph-chromium-"));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
    viewport: { width: 1500, height: 1000 },
    deviceScaleFactor: 1,
    acceptDownloads: true,
    ...options,
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context: browser, close };
}

// Chromium or Firefox ESR, driven by puppeteer-core: Chromium through its
// DevTools protocol, Firefox through WebDriver BiDi. Both with a profile of
// their own and nothing of the network but this machine.
export const kBrowsers = ["chromium", "firefox"];
export function findFirefox() {
  return onPath("firefox-esr") || onPath("firefox");
}
export async function launchPuppeteer(kind) {
  if (kind === "firefox") {
    return puppeteer.launch({ browser: "firefox", executablePath: findFirefox(), headless: true,
                              extraPrefsFirefox: { "app.update.enabled": false, "browser.shell.checkDefaultBrowser": false } });
  }
  // Chromium refuses to run as root with its sandbox.
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args });
}

// Opens the page (in a new tab unless `first`), starts the program and
// waits for its first frame.
export async function open(context, url, { first = true } = {}) {
  const page = (first && context.pages()[0]) || (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  await page.goto(url);
  await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
  await page.click("#qph-start");
  await page.waitForFunction(() => qph.stats.firstFrameMs !== null);
  return { page, errors };
}

// The picture's 720x400 pixels as RGBA bytes, as the page was given them
// (the canvas shows them scaled).
export async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const bytes = qph.source.data;
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(data, "base64");
}

// The headless program's run of a key script: its last frame as RGBA
// bytes, its record file and its exit code. With `recordIsFolder` a folder
// stands where the record goes, so that creating it fails; with `png` the
// last frame is also kept in that file.
export function headless(binary, keys, clock, { recordIsFolder = false, png: keptPng = null } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qph-headless-"));
  if (recordIsFolder) fs.mkdirSync(path.join(dir, "APPLIED.QPH"));
  const png = keptPng || path.join(dir, "last.png");
  const r = spawnSync(binary, ["--headless", "--keys", keys, "--clock", clock, "--png", png], { cwd: dir });
  const out = { code: r.status, rgba: null, record: null };
  if (fs.existsSync(png)) {
    // ImageMagick reads the PNG back as raw RGBA.
    out.rgba = execFileSync("convert", [png, "-depth", "8", "RGBA:-"], { maxBuffer: 1 << 24 });
  }
  const record = path.join(dir, "APPLIED.QPH");
  if (fs.existsSync(record) && fs.statSync(record).isFile()) out.record = fs.readFileSync(record);
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

// The record's stamp is the browser's time of day when page 1 was
// confirmed; the headless program makes the same record when its clock
// reaches that same second at the same point. Runs the headless program so,
// and gives that run and the stamp's time.
export function headlessWithStampOf(binary, keys, record) {
  const stamp = /Applied on \w+ (\d+) (\w+) (\d+) at (\d\d):(\d\d):(\d\d)\./.exec(record.toString("latin1"));
  if (!stamp) throw new Error("no stamp line in the record");
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const at = new Date(+stamp[3], months.indexOf(stamp[2]), +stamp[1], +stamp[4], +stamp[5], +stamp[6]);
  const first = headless(binary, keys, "2026-12-24 10:00:00");
  const firstStamp = /at 10:(\d\d):(\d\d)\./.exec(first.record.toString("latin1"));
  const secondsIn = +firstStamp[1] * 60 + +firstStamp[2];
  const start = new Date(at.getTime() - secondsIn * 1000);
  const pad = (n) => String(n).padStart(2, "0");
  const clock = `${start.getFullYear()}-${pad(start.getMonth() + 1)}-${pad(start.getDate())} ` +
                `${pad(start.getHours())}:${pad(start.getMinutes())}:${pad(start.getSeconds())}`;
  return { at, run: headless(binary, keys, clock) };
}

// A record as text, from code page 437 (Python's codec), lines ended by LF.
export function recordText(record) {
  const text = execFileSync("python3", ["-c", "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('cp437').encode())"],
                            { input: record });
  return text.toString("utf8").replaceAll("\r\n", "\n");
}

// Whether the page's canvas shows the picture of `expectedPng` (a headless
// run's) sharply: its screenshot in `shot`, checked by
// tests/tools/scaled_picture_tool.cpp beside `binary` (no dot lost, none
// stretched unevenly). Taken again for a while, as the cursor blinks.
// Gives { ok, said }: the tool's words.
export async function shownSharply(page, binary, expectedPng, shot, timeoutMs = 3000) {
  const until = Date.now() + timeoutMs;
  let r;
  do {
    const rect = await page.evaluate(() => {
      const r = qph.canvas.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * devicePixelRatio));
    });
    await page.screenshot({ path: shot });
    r = spawnSync(path.join(path.dirname(binary), "scaled_picture_tool"), [shot, ...rect.map(String), expectedPng],
                  { encoding: "utf8" });
    if (r.status === 0) break;
  } while (Date.now() < until);
  return { ok: r.status === 0, said: `${r.stdout}${r.stderr}`.trim() };
}

export function differentPixels(a, b) {
  if (!a || !b || a.length !== b.length) return Infinity;
  let n = 0;
  for (let i = 0; i < a.length; i += 4)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++n;
  return n;
}

// Waits until the canvas shows exactly `expected` (the cursor blinks, so
// the picture may need a blink period to come round); the number of
// different pixels at the end.
export async function waitForPicture(page, expected, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  let diff;
  do {
    diff = differentPixels(await canvasPixels(page), expected);
    if (diff === 0) return 0;
    await page.waitForTimeout(40);
  } while (Date.now() < until);
  return diff;
}

// A run of keys, written once for both: browser key names, and text typed
// one character at a time.
export const K = (name) => ({ key: name });
export const T = (text) => ({ text });
const kScriptNames = { ArrowUp: "<Up>", ArrowDown: "<Down>", Enter: "<Enter>", Escape: "<Esc>", Tab: "<Tab>",
                       Backspace: "<BS>", ArrowLeft: "<Left>", ArrowRight: "<Right>", Home: "<Home>", End: "<End>",
                       Insert: "<Ins>", Delete: "<Del>", PageUp: "<PgUp>", PageDown: "<PgDn>", F3: "<F3>" };
export function script(steps) {
  return steps.map((s) => (s.key ? kScriptNames[s.key] : s.text.replaceAll("<", "<lt>"))).join("");
}

// Characters beyond US keys come as a French or British keyboard sends them.
const kLayoutKeys = { "é": "Digit2", "£": "Digit3", "½": "Backquote" };

// Each key once the program has taken the one before, as the headless
// program types them.
export async function type(page, steps) {
  let cdp = null;
  for (const s of steps) {
    for (const key of s.key ? [s.key] : [...s.text]) {
      if (key.charCodeAt(0) > 0x7f) {
        cdp = cdp || (await page.context().newCDPSession(page));
        const event = { key, code: kLayoutKeys[key] || "", text: key, unmodifiedText: key };
        await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...event });
        await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key, code: event.code });
      } else {
        await page.keyboard.press(key === " " ? "Space" : key);
      }
      await page.waitForFunction(() => qph.keysWaiting() === 0);
    }
  }
  if (cdp) await cdp.detach();
}

// Until the program has taken every key it was given.
export async function keysTaken(page) {
  await page.waitForFunction(() => qph.keysWaiting() === 0);
}
