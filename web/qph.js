// The page around the program: it loads the program, starts it on a click,
// a tap or a key, and hands it the page object through which the program
// reaches everything on the page: the picture (picture.js), the keys
// (keys.js, key_bar.js), the bell (sound.js), what a screen reader says
// (screen_reader.js) and the record from its first page on (record.js). It
// keeps the keys of an application begun, so that a reload can go on with
// it, and warns before a page is left with an application in it or a record
// not yet sent or downloaded.
import { makeKeyBar } from "./key_bar.js";
import { makeKeys } from "./keys.js";
import { makeLayout } from "./layout.js";
import { makePicture } from "./picture.js";
import { keptRecord, makeRecord } from "./record.js";
import { makeScreenReader } from "./screen_reader.js";
import { makeSound } from "./sound.js";

const $ = (id) => document.getElementById(id);
const root = $("qph");
const screen = $("qph-screen");
const canvas = $("qph-canvas");
const status = $("qph-status");
const startButton = $("qph-start");
const keyBar = $("qph-keys");
const fullButton = $("qph-fullscreen");
const notice = $("qph-notice");
// Phones and tablets; a laptop with a touch screen has a mouse or a pad first.
const touch = window.matchMedia("(pointer: coarse)").matches;

// What the benchmark and the tests read.
const stats = {
  readyMs: null,      // when the program had loaded
  startMs: null,      // when it was started
  firstFrameMs: null, // when its first frame was shown
  posted: [],         // [page time, ms ahead of it] of every frame the program posted
  shown: [],          // page time of every frame put on the canvas
  keep: false,        // whether to keep the frame times (the benchmark sets it)
  ended: null,        // the exit code once the program has ended
  bells: 0,           // how often the bell rang
  sleeps: 0,          // how often the program gave the page its thread back
  said: [],           // what the screen reader was told, in order
  recordKept: () => record.pending(),
};

let program = null; // the loaded program
let started = false;
let broken = false; // the program could not be loaded
let applying = false;
let replay = [];    // the keys of an application begun before a reload

// The keys given to the program in this run, kept for the tab's life once an
// application is begun (a reload keeps them, a tab closed does not).
const kKeys = "qphapply.keys";
const given = [];
function keepKeys() {
  try {
    sessionStorage.setItem(kKeys, JSON.stringify(given));
  } catch {}
}
function keptKeys() {
  try {
    const kept = JSON.parse(sessionStorage.getItem(kKeys));
    return Array.isArray(kept) && kept.length ? kept : null;
  } catch {
    return null;
  }
}
function forgetKeys() {
  try {
    sessionStorage.removeItem(kKeys);
  } catch {}
}

const picture = makePicture(canvas, stats);
const sound = makeSound(stats);
const reader = makeScreenReader($("qph-say"), $("qph-text"), stats);
const layout = makeLayout({ root, screen, canvas, bar: $("qph-bar"), keyBar, picture });
function showStatus(text) {
  status.textContent = text;
  layout.update();
}

// What the program calls (frontends/web/web.cpp).
const page = {
  wake: null, // set by the program while it sleeps until a key
  frame: picture.frame,
  running: () => {
    keys.running(replay);
    replay = [];
  },
  say: reader.say,
  bell: sound.bell,
  slept: () => ++stats.sleeps,
  typing: (on) => keys.typing(on),
  applying() {
    applying = true;
    keepKeys();
  },
  keys(bytes) {
    for (const b of bytes) given.push(b);
    if (applying) keepKeys();
    notice.hidden = true;
  },
  refused(characters) {
    tellNotice(`\u201c${characters}\u201d cannot be typed here: the application knows only the characters of code page 437.`);
  },
  trimmed(kept, given) {
    tellNotice(`The field kept ${kept} of the ${given} characters pasted.`);
  },
  screen: reader.screen,
  // A page of the record is written: kept and offered from now on; once it
  // is whole the application is done, and its keys are no longer needed.
  record(bytes, text, whole) {
    $("qph-end").hidden = false;
    record.offer(bytes, text, whole);
    if (whole) {
      applying = false;
      forgetKeys();
    }
    layout.update();
  },
  ended(code) {
    stats.ended = code;
    applying = false;
    forgetKeys();
    $("qph-help").hidden = true;
    $("qph-end").hidden = false;
    $("qph-ended").hidden = false;
    $("qph-again").hidden = false;
    const pending = record.pending();
    reader.say(pending ? `${$("qph-ended").textContent} ${$("qph-where").textContent}` : $("qph-ended").textContent);
    layout.update();
    // Keys go nowhere now: the focus goes to the record's controls, or to
    // the words that the program has ended (a key typed ahead then does
    // nothing, where it would start again).
    if (pending) record.focus();
    else $("qph-ended").focus();
  },
};

function tellNotice(words) {
  notice.textContent = words;
  notice.hidden = false;
  reader.say(words);
  layout.update();
}

const record = makeRecord({ box: $("qph-record"), download: $("qph-download"), show: $("qph-show"),
                            shownBox: $("qph-record-box"), shown: $("qph-record-text"), close: $("qph-record-close"),
                            send: $("qph-send"), sent: $("qph-sent"), where: $("qph-where") },
                          { settings: () => ({ submitUrl: root.dataset.submitUrl,
                                               submitSeconds: Number(root.dataset.submitSeconds) || 20 }),
                            say: reader.say });

const keys = makeKeys({ page, input: $("qph-input"), touch, stats, start });
makeKeyBar({ bar: keyBar, setting: root.dataset.keyBar, touch, keys });

canvas.addEventListener("pointerdown", (e) => {
  e.preventDefault();
  keys.focus();
});
canvas.addEventListener("click", keys.focus);

// Full screen: the page's whole area, with the bar of keys and this button to
// leave it. Esc stays the program's where the browser lets a page hold it
// (held down, it leaves); where the browser has no full screen (iPhone), the
// page fills the visible part of the window.
function fullScreenChanged() {
  const full = document.fullscreenElement === root || root.classList.contains("qph-filled");
  fullButton.textContent = full ? "Leave full screen" : "Full screen";
  if (document.fullscreenElement === root && navigator.keyboard && navigator.keyboard.lock)
    navigator.keyboard.lock(["Escape"]).catch(() => {});
  layout.update();
}
document.addEventListener("fullscreenchange", fullScreenChanged);
fullButton.addEventListener("click", () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else if (root.classList.contains("qph-filled")) root.classList.remove("qph-filled");
  else if (root.requestFullscreen && document.fullscreenEnabled) root.requestFullscreen().catch(() => {});
  else root.classList.add("qph-filled");
  fullScreenChanged();
  if (started) keys.focus();
});

// A page out of sight draws nothing, and so sleeps until the program's own
// next moment; back in sight, the program wakes at once to show this one.
document.addEventListener("visibilitychange", () => {
  if (!program) return;
  program._qph_visible(document.visibilityState === "visible" ? 1 : 0);
  if (document.visibilityState === "visible" && page.wake) page.wake();
});

// Leaving the page with an application in it, or with a record not yet
// sent or downloaded, asks first.
window.addEventListener("beforeunload", (e) => {
  if (!applying && !record.pending()) return;
  e.preventDefault();
  e.returnValue = "";
});

// ---- loading and starting ----

function start() {
  if (started || broken) return;
  started = true;
  $("qph-begin").hidden = true;
  $("qph-help").hidden = touch;
  keys.focus();
  if (program) run();
  else showStatus("Starting\u2026");
}
function run() {
  stats.startMs = performance.now();
  showStatus("");
  program.callMain([]);
}
startButton.addEventListener("click", start);
$("qph-go-on").addEventListener("click", () => {
  replay = keptKeys() || [];
  start();
});
$("qph-afresh").addEventListener("click", () => {
  forgetKeys();
  start();
});
$("qph-again").addEventListener("click", () => location.reload());
$("qph-retry").addEventListener("click", () => location.reload());

// The program's code, with a progress line while it comes: in the bytes
// the host sends (compressed, the share of them that the bytes come to so
// far), a few times a second at most.
const kProgressMs = 250;
async function fetchProgram(url) {
  const answer = await fetch(url, { credentials: "same-origin" });
  if (!answer.ok) throw new Error(`${url}: ${answer.status} ${answer.statusText}`);
  const programBytes = Number(root.dataset.programBytes) || 0;
  const sent = Number(answer.headers.get("Content-Length")) || 0;
  const encoded = Boolean(answer.headers.get("Content-Encoding"));
  const body = answer.body.getReader();
  const parts = [];
  let got = 0;
  let shownAt = -Infinity;
  const kb = (n) => Math.round(n / 1024);
  for (;;) {
    const { done, value } = await body.read();
    if (done) break;
    parts.push(value);
    got += value.length;
    const now = performance.now();
    if (broken || started || now - shownAt < kProgressMs) continue;
    shownAt = now;
    const share = programBytes ? Math.min(got / programBytes, 1) : 0;
    if (sent && !encoded) showStatus(`Loading\u2026 ${kb(got)} of ${kb(sent)} KB`);
    else if (sent && share) showStatus(`Loading\u2026 ${kb(share * sent)} of ${kb(sent)} KB`);
    else if (share) showStatus(`Loading\u2026 ${Math.round(100 * share)}%`);
    else showStatus("Loading\u2026");
  }
  const bytes = new Uint8Array(got);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return bytes;
}

// A load that failed says so, in place of the start, with a way to try again.
function failed(error) {
  if (broken) return;
  broken = true;
  startButton.hidden = true;
  $("qph-resume").hidden = true;
  $("qph-retry").hidden = false;
  showStatus("The program could not be loaded: " + (error && error.message ? error.message : error));
  reader.say(status.textContent);
}

async function load() {
  const { default: makeProgram } = await import("./qphapply.js");
  program = await new Promise((resolve, reject) => {
    makeProgram({
      page,
      instantiateWasm(imports, receive) {
        fetchProgram("qphapply.wasm")
          .then((bytes) => WebAssembly.instantiate(bytes, imports))
          .then((result) => receive(result.instance))
          .catch(reject);
        return {};
      },
      print: (s) => console.log(s),
      printErr: (s) => console.warn(s),
    }).then(resolve, reject);
  });
  keys.loaded(program);
  picture.attach(program);
  stats.readyMs = performance.now();
  if (started) run();
  else showStatus("");
  // A page loaded once also starts without the network, where the build
  // put the offline copy in (sw.js): asked for once the page has what it
  // needs, so that it takes nothing of the link from the first picture.
  if (root.dataset.offline === "on" && "serviceWorker" in navigator && window.isSecureContext)
    navigator.serviceWorker.register("sw.js").catch(() => {});
}

// The page's script has come: from now on a tap on the start is seen.
fullButton.hidden = false;
if (keptKeys()) $("qph-resume").hidden = false;
else startButton.hidden = false;
const kept = keptRecord();
if (kept) {
  $("qph-end").hidden = false;
  record.offer(kept.bytes, kept.text, kept.whole, { before: true });
}
load().catch(failed);

layout.update();

// What the tests and the benchmark look at.
window.qph = {
  stats,
  canvas,
  source: picture.source,
  keysWaiting: () => keys.waiting(),
  refuseFiles: () => program._qph_refuse_files(),
};
