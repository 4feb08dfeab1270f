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

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".png": "image/png",
};

// Serves `site` on 127.0.0.1 at a free port. Every request is counted with
// its size on the wire; POSTs to /submit are kept (or answered with
// `submitStatus`); `delayMs` holds the program's files back to make the
// page load slowly; `gzip` compresses what is sent, as a real host would.
export async function serve(site, options = {}) {
  const state = { requests: [], submitted: [], submitStatus: 200, delayMs: 0, gzip: false, ...options };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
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
    const file = path.join(site, name);
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    let body = fs.readFileSync(file);
    const headers = { "Content-Type": kTypes[path.extname(file)] || "application/octet-stream", "Cache-Control": "no-store" };
    if (state.gzip && /gzip/.test(req.headers["accept-encoding"] || "")) {
      body = zlib.gzipSync(body, { level: 9 });
      headers["Content-Encoding"] = "gzip";
    }
    state.requests.push({ name, bytes: body.length });
    const send = () => {
      res.writeHead(200, headers);
      res.end(body);
    };
    if (state.delayMs && name.startsWith("qphapply")) setTimeout(send, state.delayMs);
    else send();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  state.url = `http://127.0.0.1:${server.address().port}/`;
  state.close = () => new Promise((resolve) => server.close(resolve));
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

export async function launch() {
  const executablePath = findChromium();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qph-chromium-"));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
    viewport: { width: 1500, height: 1000 },
    deviceScaleFactor: 1,
    acceptDownloads: true,
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context: browser, close };
}

// Opens the page and waits for its first frame.
export async function open(context, url) {
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  await page.goto(url);
  await page.waitForFunction(() => window.qph && qph.stats.firstFrameMs !== null);
  return { page, errors };
}

// The canvas' 720x400 pixels as RGBA bytes.
export async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const c = document.getElementById("qph-canvas");
    const bytes = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(data, "base64");
}

// The headless program's run of a key script: its last frame as RGBA
// bytes, its record file and its exit code. With `recordIsFolder` a folder
// stands where the record goes, so that creating it fails.
export function headless(binary, keys, clock, { recordIsFolder = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qph-headless-"));
  if (recordIsFolder) fs.mkdirSync(path.join(dir, "APPLIED.QPH"));
  const png = path.join(dir, "last.png");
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
