// The page around the program: it puts the frames the program posts on the
// canvas at the display's refresh, passes keys in, rings the bell, mirrors
// the screen's text for screen readers and offers the record at the end.
"use strict";

var qph = (function () {
  const root = document.getElementById("qph");
  const screen = document.getElementById("qph-screen");
  const canvas = document.getElementById("qph-canvas");
  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(720, 400);
  const status = document.getElementById("qph-status");
  const textMirror = document.getElementById("qph-text");
  const rows = [];
  for (let i = 0; i < 25; ++i) rows.push(textMirror.appendChild(document.createElement("div")));

  // What the benchmark and the tests read: when the page started, when the
  // first frame was shown, and the times of the frames.
  const stats = {
    startMs: performance.now(),
    firstFrameMs: null,
    posted: [],  // [page time, ms ahead of it] of every frame the program posted
    shown: [],   // page time of every frame put on the canvas
    keep: false, // whether to keep the frame times (the benchmark sets it)
    ended: null, // the exit code once the program has ended
  };

  let latest = null;  // the program's picture, shown at the next refresh
  let refreshAsked = false;
  function refresh() {
    refreshAsked = false;
    if (!latest) return;
    image.data.set(latest);
    latest = null;
    context.putImageData(image, 0, 0);
    const now = performance.now();
    if (stats.firstFrameMs === null) {
      stats.firstFrameMs = now;
      status.textContent = "";
      setTimeout(makeAudio, 200);
    }
    if (stats.keep) stats.shown.push(now);
  }

  // 4:3, at a whole multiple of 720x540 device pixels where it fits.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const bars = document.fullscreenElement ? 0 : root.offsetHeight - screen.offsetHeight;
    const width = screen.clientWidth * ratio;
    const height = (window.innerHeight - bars) * ratio;
    const k = Math.floor(Math.min(width / 720, height / 540));
    let w, h;
    if (k >= 1) {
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
  }
  window.addEventListener("resize", layout);
  document.addEventListener("fullscreenchange", layout);
  document.getElementById("qph-fullscreen").addEventListener("click", () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
    canvas.focus();
  });

  // The PC speaker: a square wave of 904 Hz for a third of a second. Browsers
  // give a page sound only after the user's first key or click, which then
  // resumes the sound made ready once the page shows (making it takes long
  // enough to hold up the key that would otherwise make it).
  let audio = null;
  function makeAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!audio && Context) audio = new Context();
  }
  function unlockAudio() {
    makeAudio();
    if (audio && audio.state === "suspended") audio.resume();
  }
  function bell() {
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

  // Keys before the program runs wait here, in order.
  let running = false;
  const early = [];
  const encoder = new TextEncoder();

  function putStrings(strings) {
    const buffer = Module._qph_key_buffer();
    let at = buffer;
    for (const s of strings) {
      const bytes = encoder.encode(s).subarray(0, 120);
      Module.HEAPU8.set(bytes, at);
      Module.HEAPU8[at + bytes.length] = 0;
      at += bytes.length + 1;
    }
  }
  function flags(e) {
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0) | (altGraph ? 16 : 0);
  }
  // A program asleep until a key is woken at once.
  function wakeProgram() {
    if (page.wake) page.wake();
  }
  function sendKey(k) {
    putStrings([k.code, k.key]);
    const handled = Module._qph_key(k.flags) !== 0;
    wakeProgram();
    return handled;
  }
  function sendText(text) {
    putStrings([text]);
    Module._qph_text();
    wakeProgram();
  }

  function onKeyDown(e) {
    if (e.isComposing || stats.ended !== null) return;
    const k = { code: e.code, key: e.key, flags: flags(e) };
    if (running) {
      if (sendKey(k)) e.preventDefault();
      unlockAudio();
      return;
    }
    unlockAudio();
    if (e.metaKey || e.ctrlKey) return;
    early.push(k);
    e.preventDefault();
  }
  document.addEventListener("keydown", onKeyDown);
  canvas.addEventListener("pointerdown", () => {
    unlockAudio();
    canvas.focus();
  });

  function showText(text) {
    const lines = text.split("\n");
    for (let i = 0; i < rows.length; ++i) {
      const line = (lines[i] || "").replace(/\s+$/, "");
      if (rows[i].textContent !== line) rows[i].textContent = line;
    }
  }

  function offerRecord(record) {
    const box = document.getElementById("qph-record");
    const sent = document.getElementById("qph-sent");
    box.hidden = false;
    document.getElementById("qph-download").addEventListener("click", () => {
      const url = URL.createObjectURL(new Blob([record], { type: "application/octet-stream" }));
      const a = document.createElement("a");
      a.href = url;
      a.download = "APPLIED.QPH";
      document.body.appendChild(a);
      a.click();
      a.remove();
      // Taken away only once the download has surely begun.
      setTimeout(() => URL.revokeObjectURL(url), 60000);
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

  // What the program calls (frontends/web/web.cpp).
  const page = {
    wake: null,  // set by the program while it sleeps until a key
    frame(rgba, number, aheadMs) {
      latest = rgba;
      if (stats.keep) stats.posted.push([performance.now(), aheadMs]);
      if (!refreshAsked) {
        refreshAsked = true;
        requestAnimationFrame(refresh);
      }
    },
    // The machine is on and waits: from now on keys go straight to it.
    running() {
      running = true;
      for (const k of early.splice(0)) sendKey(k);
    },
    text: showText,
    bell,
    ended(code, record) {
      stats.ended = code;
      if (record) offerRecord(record);
    },
  };

  function start() {
    layout();
    Module.callMain([]);
  }

  window.Module = {
    onRuntimeInitialized: start,
    print: (s) => console.log(s),
    printErr: (s) => console.warn(s),
  };
  layout();
  return { page, stats, canvas };
})();
