// The page around the program: it loads the program, starts it on a click,
// a tap or a key, and hands it the page object through which the program
// reaches everything on the page: the picture (picture.js), the keys
// (keys.js, key_bar.js), the bell (sound.js), the screen's text for screen
// readers (screen_reader.js) and the record at the end (record.js).
import { makeKeyBar } from "./key_bar.js";
import { makeKeys } from "./keys.js";
import { makeLayout } from "./layout.js";
import { makePicture } from "./picture.js";
import { offerRecord } from "./record.js";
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
const touch = window.matchMedia("(any-pointer: coarse)").matches;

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
};

let program = null; // the loaded program
let started = false;

const picture = makePicture(canvas, stats);
const sound = makeSound(stats);
const reader = makeScreenReader($("qph-text"));
const layout = makeLayout({ screen, canvas, keyBar, touch });

// What the program calls (frontends/web/web.cpp).
const page = {
  wake: null, // set by the program while it sleeps until a key
  frame: picture.frame,
  running: () => keys.running(),
  text: reader.text,
  bell: sound.bell,
  ended(code, record, text) {
    stats.ended = code;
    if (!record) return;
    offerRecord({ box: $("qph-record"), download: $("qph-download"), show: $("qph-show"), shown: $("qph-record-text"),
                  sent: $("qph-sent"), submitUrl: root.dataset.submitUrl }, record, text);
  },
};

const keys = makeKeys({ page, input: $("qph-input"), canvas, touch, stats, start });
makeKeyBar({ bar: keyBar, setting: root.dataset.keyBar, touch, keys, sound });

canvas.addEventListener("pointerdown", (e) => {
  e.preventDefault();
  sound.unlock();
  keys.focus();
});
canvas.addEventListener("click", keys.focus);

// Full screen where the browser can; where it cannot (iPhone), the
// picture fills the visible part of the page.
fullButton.addEventListener("click", () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else if (screen.classList.contains("qph-filled")) screen.classList.remove("qph-filled");
  else if (screen.requestFullscreen && document.fullscreenEnabled) screen.requestFullscreen().catch(() => {});
  else screen.classList.add("qph-filled");
  fullButton.textContent = screen.classList.contains("qph-filled") ? "Leave full screen" : "Full screen";
  layout.update();
  keys.focus();
});

// ---- loading and starting ----

function start() {
  if (started) return;
  started = true;
  sound.unlock();
  startButton.hidden = true;
  keys.focus();
  if (program) run();
  else status.textContent = "Starting\u2026";
}
function run() {
  stats.startMs = performance.now();
  status.textContent = "";
  layout.update();
  program.callMain([]);
}
startButton.addEventListener("click", start);

// The program's code, with a progress line while it comes.
async function fetchProgram(url) {
  const answer = await fetch(url, { credentials: "same-origin" });
  if (!answer.ok) throw new Error(`${url}: ${answer.status} ${answer.statusText}`);
  const size = answer.headers.get("Content-Encoding") ? 0 : Number(answer.headers.get("Content-Length")) || 0;
  const reader = answer.body.getReader();
  const parts = [];
  let got = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    got += value.length;
    status.textContent = size ? `Loading\u2026 ${Math.round((100 * got) / size)}%` : `Loading\u2026 ${Math.round(got / 1024)} KB`;
  }
  const bytes = new Uint8Array(got);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return bytes;
}

function failed(error) {
  status.textContent = "The program could not be loaded: " + error.message;
}

async function load() {
  const { default: makeProgram } = await import("./qphapply.js");
  program = await makeProgram({
    page,
    instantiateWasm(imports, receive) {
      fetchProgram("qphapply.wasm")
        .then((bytes) => WebAssembly.instantiate(bytes, imports))
        .then((result) => receive(result.instance))
        .catch(failed);
      return {};
    },
    print: (s) => console.log(s),
    printErr: (s) => console.warn(s),
  });
  keys.loaded(program);
  stats.readyMs = performance.now();
  if (started) run();
  else status.textContent = "";
}
load().catch(failed);

// A page loaded once also starts without the network, where the build
// put the offline cache in (sw.js).
if (root.dataset.offline === "on" && "serviceWorker" in navigator && window.isSecureContext)
  navigator.serviceWorker.register("sw.js").catch(() => {});

layout.update();

// What the tests and the benchmark look at.
window.qph = {
  stats,
  canvas,
  keysWaiting: () => keys.waiting(),
  refuseFiles: () => program._qph_refuse_files(),
};
