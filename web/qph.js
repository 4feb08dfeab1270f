// The page around the program: it loads the program, starts it on a click,
// a tap or a key, puts the frames the program posts on the canvas at the
// display's refresh, passes keys in (from a keyboard, a phone's keyboard or
// the bar of keys a phone lacks), rings the bell, mirrors the screen's text
// for screen readers and offers the record at the end.
"use strict";

var qph = (function () {
  const $ = (id) => document.getElementById(id);
  const root = $("qph");
  const screen = $("qph-screen");
  const canvas = $("qph-canvas");
  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(720, 400);
  const status = $("qph-status");
  const startButton = $("qph-start");
  const input = $("qph-input");
  const keyBar = $("qph-keys");
  const fullButton = $("qph-fullscreen");
  const textMirror = $("qph-text");
  const rows = [];
  for (let i = 0; i < 25; ++i) rows.push(textMirror.appendChild(document.createElement("div")));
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

  // ---- the picture ----

  let latest = null; // the program's picture, shown at the next refresh
  let top = 400, bottom = 0; // the rows changed since the last refresh
  let refreshAsked = false;
  function refresh() {
    refreshAsked = false;
    if (!latest || top >= bottom) return;
    const row = 720 * 4;
    image.data.set(latest.subarray(top * row, bottom * row), top * row);
    context.putImageData(image, 0, 0, 0, top, 720, bottom - top);
    latest = null;
    top = 400;
    bottom = 0;
    const now = performance.now();
    if (stats.firstFrameMs === null) stats.firstFrameMs = now;
    if (stats.keep) stats.shown.push(now);
  }

  // 4:3, at a whole multiple of 720x540 device pixels on a desktop where it
  // fits; on a phone or tablet as large as the screen allows.
  const viewport = window.visualViewport;
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const filled = document.fullscreenElement === screen || screen.classList.contains("qph-filled");
    const barHeight = keyBar.hidden ? 0 : keyBar.offsetHeight;
    const cssWidth = filled ? (viewport ? viewport.width : window.innerWidth) : screen.clientWidth;
    const cssHeight = (viewport ? viewport.height : window.innerHeight) - barHeight;
    const width = cssWidth * ratio;
    const height = Math.max(cssHeight, 0) * ratio;
    const k = Math.floor(Math.min(width / 720, height / 540));
    let w, h;
    if (k >= 1 && !touch) {
      w = 720 * k;
      h = 540 * k;
    } else if (width * 3 <= height * 4) {
      w = width;
      h = (width * 3) / 4;
    } else {
      h = height;
      w = (height * 4) / 3;
    }
    canvas.style.width = w / ratio + "px";
    canvas.style.height = h / ratio + "px";
    // The bar of keys stays just above a phone's keyboard, and the page
    // leaves room for it under the rest.
    if (!keyBar.hidden) document.body.style.paddingBottom = keyBar.offsetHeight + "px";
    if (viewport && !keyBar.hidden) {
      const below = window.innerHeight - viewport.height - viewport.offsetTop;
      keyBar.style.transform = below > 0 ? `translateY(${-below}px)` : "";
    }
  }
  window.addEventListener("resize", layout);
  if (viewport) {
    viewport.addEventListener("resize", layout);
    viewport.addEventListener("scroll", layout);
  }
  document.addEventListener("fullscreenchange", layout);

  // Full screen where the browser can; where it cannot (iPhone), the
  // picture fills the visible part of the page.
  fullButton.addEventListener("click", () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screen.classList.contains("qph-filled")) screen.classList.remove("qph-filled");
    else if (screen.requestFullscreen && document.fullscreenEnabled) screen.requestFullscreen().catch(() => {});
    else screen.classList.add("qph-filled");
    fullButton.textContent = screen.classList.contains("qph-filled") ? "Leave full screen" : "Full screen";
    layout();
    focusKeys();
  });

  // ---- sound ----

  // The PC speaker: a square wave of 904 Hz for a third of a second. Browsers
  // give a page sound only from a click, a tap or a key on it.
  let audio = null;
  function unlockAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!audio && Context) {
      audio = new Context();
      // iOS unlocks the sound only for one played during the gesture.
      const silence = audio.createBufferSource();
      silence.buffer = audio.createBuffer(1, 1, 22050);
      silence.connect(audio.destination);
      silence.start();
    }
    if (audio && audio.state === "suspended") audio.resume();
  }
  function bell() {
    ++stats.bells;
    if (!audio || audio.state !== "running") return;
    const tone = audio.createOscillator();
    const level = audio.createGain();
    tone.type = "square";
    tone.frequency.value = 904;
    level.gain.value = 0.1;
    tone.connect(level).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 1 / 3);
  }

  // ---- keys ----

  let running = false; // the machine is on and takes keys
  const early = [];    // keys from before, in order
  const encoder = new TextEncoder();

  function putStrings(strings) {
    let at = Module._qph_key_buffer();
    for (const s of strings) {
      const bytes = encoder.encode(s).subarray(0, 120);
      Module.HEAPU8.set(bytes, at);
      Module.HEAPU8[at + bytes.length] = 0;
      at += bytes.length + 1;
    }
  }
  // A program asleep until a key is woken at once.
  function wakeProgram() {
    if (page.wake) page.wake();
  }
  function send(k) {
    if (!running) {
      early.push(k);
      return;
    }
    if (k.text !== undefined) {
      putStrings([k.text]);
      Module._qph_text();
    } else {
      putStrings([k.code, k.key]);
      Module._qph_key(k.flags);
    }
    wakeProgram();
  }
  // Whether a key would be the program's: asked of the program itself.
  function isProgramKey(k) {
    putStrings([k.code, k.key]);
    return Module._qph_key_is_program(k.flags) !== 0;
  }
  function flags(e) {
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0) | (altGraph ? 16 : 0);
  }

  function onKeyDown(e) {
    // Keys of an input method, and a phone's letters ("Unidentified"),
    // come as text through the input events below.
    if (e.isComposing || e.keyCode === 229 || stats.ended !== null) return;
    const k = { code: e.code, key: e.key, flags: flags(e) };
    if (loaded ? !isProgramKey(k) : e.ctrlKey || e.metaKey || e.altKey) return;
    // A key starts the program as a click does, and is its first key.
    e.preventDefault();
    start();
    send(k);
  }
  document.addEventListener("keydown", onKeyDown);

  // The hidden text field that brings up a phone's keyboard. It keeps two
  // characters, so that a Backspace has something to take away on keyboards
  // that send only the change of the field's text.
  const kKept = "  ";
  function resetInput() {
    input.value = kKept;
    input.setSelectionRange(kKept.length, kKept.length);
  }
  const named = (code) => ({ code, key: code, flags: 0 });
  input.addEventListener("beforeinput", (e) => {
    if (!e.cancelable || e.isComposing) return;
    if (e.inputType === "insertText" || e.inputType === "insertReplacementText") {
      if (e.data) send({ text: e.data });
    } else if (e.inputType === "deleteContentBackward") {
      send(named("Backspace"));
    } else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") {
      send(named("Enter"));
    } else {
      return;
    }
    e.preventDefault();
  });
  input.addEventListener("input", (e) => {
    if (e.isComposing) return;
    const value = input.value;
    if (value.startsWith(kKept)) {
      if (value.length > kKept.length) send({ text: value.slice(kKept.length) });
    } else {
      for (let i = value.length; i < kKept.length; ++i) send(named("Backspace"));
    }
    resetInput();
  });
  input.addEventListener("compositionend", () => setTimeout(() => input.dispatchEvent(new Event("input")), 0));
  resetInput();

  // Where the keys go: the hidden field on a phone (its keyboard comes up),
  // the canvas elsewhere.
  function focusKeys() {
    if (touch) {
      input.focus({ preventScroll: true });
      resetInput();
    } else {
      canvas.focus({ preventScroll: true });
    }
  }
  canvas.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    unlockAudio();
    focusKeys();
  });
  canvas.addEventListener("click", focusKeys);

  // The keys a phone's keyboard lacks, always above it.
  const keyBarShown = root.dataset.keyBar === "always" || (root.dataset.keyBar !== "never" && touch);
  keyBar.hidden = !keyBarShown;
  for (const b of keyBar.querySelectorAll("button")) {
    // The field keeps the focus, so that the phone's keyboard stays up.
    b.addEventListener("pointerdown", (e) => e.preventDefault());
    b.addEventListener("click", () => {
      unlockAudio();
      send({ code: b.dataset.code, key: b.dataset.code, flags: 0 });
    });
  }

  // ---- the text for screen readers ----

  function showText(text) {
    const lines = text.split("\n");
    for (let i = 0; i < rows.length; ++i) {
      const line = (lines[i] || "").replace(/\s+$/, "");
      if (rows[i].textContent !== line) rows[i].textContent = line;
    }
  }

  // ---- the record ----

  function offerRecord(record, text) {
    const box = $("qph-record");
    const sent = $("qph-sent");
    const shown = $("qph-record-text");
    box.hidden = false;
    $("qph-download").addEventListener("click", () => {
      // An untyped Blob: typed as binary, iOS shows it instead of saving it.
      const url = URL.createObjectURL(new Blob([record]));
      const a = document.createElement("a");
      a.href = url;
      a.download = "APPLIED.QPH";
      a.rel = "noopener";
      document.body.appendChild(a);
      a.click();
      a.remove();
      // Taken away only once the download has surely begun.
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    });
    $("qph-show").addEventListener("click", () => {
      shown.value = text;
      shown.hidden = !shown.hidden;
      if (!shown.hidden) {
        shown.focus();
        shown.select();
      }
    });
    const target = root.dataset.submitUrl;
    if (!target) return;
    sent.textContent = "sending\u2026";
    fetch(target, { method: "POST", body: record, headers: { "Content-Type": "application/octet-stream" } })
      .then((answer) => {
        sent.textContent = answer.ok ? "sent" : "not sent: the server answered " + answer.status + " " + answer.statusText;
      })
      .catch((error) => {
        sent.textContent = "not sent: " + error.message;
      });
  }

  // ---- what the program calls (frontends/web/web.cpp) ----

  const page = {
    wake: null, // set by the program while it sleeps until a key
    frame(rgba, aheadMs, first, end) {
      latest = rgba;
      top = Math.min(top, first);
      bottom = Math.max(bottom, end);
      if (stats.keep) stats.posted.push([performance.now(), aheadMs]);
      if (!refreshAsked) {
        refreshAsked = true;
        requestAnimationFrame(refresh);
      }
    },
    // The machine is on and waits: from now on keys go straight to it.
    running() {
      running = true;
      for (const k of early.splice(0)) send(k);
    },
    text: showText,
    bell,
    ended(code, record, text) {
      stats.ended = code;
      if (record) offerRecord(record, text);
    },
  };

  // ---- loading and starting ----

  let loaded = false;
  let started = false;
  function start() {
    if (started) return;
    started = true;
    unlockAudio();
    startButton.hidden = true;
    focusKeys();
    if (loaded) run();
    else status.textContent = "Starting\u2026";
  }
  function run() {
    stats.startMs = performance.now();
    status.textContent = "";
    layout();
    Module.callMain([]);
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

  window.Module = {
    instantiateWasm(imports, receive) {
      fetchProgram("qphapply.wasm")
        .then((bytes) => WebAssembly.instantiate(bytes, imports))
        .then((result) => receive(result.instance))
        .catch((error) => {
          status.textContent = "The program could not be loaded: " + error.message;
        });
      return {};
    },
    onRuntimeInitialized() {
      loaded = true;
      stats.readyMs = performance.now();
      if (started) run();
      else status.textContent = "";
    },
    print: (s) => console.log(s),
    printErr: (s) => console.warn(s),
  };

  // A page loaded once also starts without the network, where the build
  // put the offline cache in (sw.js).
  if (root.dataset.offline === "on" && "serviceWorker" in navigator && window.isSecureContext)
    navigator.serviceWorker.register("sw.js").catch(() => {});

  layout();
  return { page, stats, canvas, start };
})();
