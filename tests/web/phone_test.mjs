// The web page on a phone (touch and a phone's viewport, as Chromium
// emulates them), on other layouts than US, inside another site's page, and
// offline; each against the headless program's picture and record.
// Usage: node phone_test.mjs QPHAPPLY SITE_DIR [SCREENSHOT_DIR]
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import * as lib from "./lib.mjs";

const [binary, site, shots] = process.argv.slice(2).map((p) => path.resolve(p));
const { K, T, script } = lib;
const kClock = "2026-12-24 10:00:00";

const { check, finish } = lib.checks();

// A page inside another site's page: taller than the window, so that keys
// that scroll would scroll it.
const kHostPage = `<!doctype html><html><body style="margin:0">
<p>The group's own page.</p>
<iframe id="app" src="/" width="900" height="720" style="border:0"></iframe>
<div style="height:4000px">More of the group's page.</div>
</body></html>`;
const server = await lib.serve(site, { pages: { "host.html": kHostPage } });

async function typeText(page, cdp, text) {
  // What a phone's keyboard sends: text, without a key the page can read.
  await cdp.send("Input.insertText", { text });
  await lib.keysTaken(page);
}
async function tapKey(page, code) {
  await page.tap(`#qph-keys button[data-code="${code}"]`);
  await lib.keysTaken(page);
}
async function screenIs(page, steps, what) {
  const expected = lib.headless(binary, script(steps), kClock);
  assert.equal(await lib.waitForPicture(page, expected.rgba), 0, `pixels different after ${what}`);
}

const phone = await lib.launch({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
try {
  const page = phone.context.pages()[0];
  const cdp = await phone.context.newCDPSession(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  await check("phone: a tap on the start screen starts the program with the phone's keyboard up", async () => {
    await page.goto(server.url);
    assert.equal((await page.textContent("#qph-start")).trim(), "Click or tap to start");
    await page.waitForFunction(() => qph.stats.readyMs !== null);
    await page.tap("#qph-start");
    await page.waitForFunction(() => qph.stats.firstFrameMs !== null);
    assert.equal(await page.evaluate(() => document.activeElement.id), "qph-input");
    assert.equal(await page.isVisible("#qph-keys"), true, "the bar of keys");
    await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
    await page.evaluate(() => document.activeElement.blur());
    await page.tap("#qph-canvas");
    assert.equal(await page.evaluate(() => document.activeElement.id), "qph-input", "a tap on the picture");
  });

  await check("phone: the picture is 4:3 and fills the width in portrait, the height in landscape", async () => {
    const [w, h] = await page.evaluate(() => [qph.canvas.getBoundingClientRect().width, qph.canvas.getBoundingClientRect().height]);
    assert.ok(Math.abs(w - 390) < 0.5, `width ${w}`);
    // 4:3 within the CSS pixel the picture's size is rounded to.
    assert.ok(Math.abs(w * 3 - h * 4) <= 4, `4:3, ${w}x${h}`);
    if (shots) await page.screenshot({ path: path.join(shots, "web-phone-portrait.png") });
    await page.setViewportSize({ width: 844, height: 390 });
    await page.waitForTimeout(100);
    const [lw, lh, bar] = await page.evaluate(() => [qph.canvas.getBoundingClientRect().width,
      qph.canvas.getBoundingClientRect().height, document.getElementById("qph-keys").offsetHeight]);
    assert.ok(Math.abs(lh - (390 - bar)) <= 1, `height ${lh} under a bar of ${bar}`);
    assert.ok(Math.abs(lw * 3 - lh * 4) <= 4, `4:3, ${lw}x${lh}`);
    if (shots) await page.screenshot({ path: path.join(shots, "web-phone-landscape.png") });
    await page.setViewportSize({ width: 390, height: 844 });
    await page.waitForTimeout(100);
  });

  await check("phone without a fullscreen API (iPhone): full screen fills the visible page", async () => {
    const iphone = await phone.context.newPage();
    try {
      await iphone.addInitScript(() => {
        delete Element.prototype.requestFullscreen;
        Object.defineProperty(Document.prototype, "fullscreenEnabled", { get: () => false });
      });
      await iphone.goto(server.url);
      await iphone.waitForFunction(() => qph.stats.readyMs !== null);
      await iphone.tap("#qph-start");
      await iphone.setViewportSize({ width: 844, height: 390 });
      await iphone.tap("#qph-fullscreen");
      const r = await iphone.evaluate(() => {
        const s = document.getElementById("qph").getBoundingClientRect();
        const c = qph.canvas.getBoundingClientRect();
        return { screen: [s.x, s.y, s.width, s.height], canvas: [c.width, c.height], bar: document.getElementById("qph-keys").offsetHeight };
      });
      assert.deepEqual(r.screen, [0, 0, 844, 390], "the page's whole area covers the window");
      assert.ok(Math.abs(r.canvas[1] - (390 - r.bar)) < 0.5 && Math.abs(r.canvas[0] * 3 - r.canvas[1] * 4) < 2,
                `4:3 in the height left by the bar: ${r.canvas}`);
      assert.equal((await iphone.textContent("#qph-fullscreen")).trim(), "Leave full screen");
      await iphone.tap("#qph-fullscreen");
      assert.equal(await iphone.evaluate(() => document.getElementById("qph").classList.contains("qph-filled")), false);
    } finally {
      await iphone.close();
      await page.bringToFront();
    }
  });

  // Every key of the bar, each checked against the headless picture of the
  // same keys; text as a phone's keyboard sends it.
  await check("phone: every key of the bar does what its key does; text comes through input events", async () => {
    const steps = [];
    const bar = async (code) => {
      await tapKey(page, code);
      steps.push(K(code));
      await screenIs(page, steps, code);
    };
    const text = async (t) => {
      await typeText(page, cdp, t);
      steps.push(T(t));
      await screenIs(page, steps, `typing ${t}`);
    };
    for (const code of ["ArrowDown", "ArrowUp", "Enter", "PageDown", "PageUp", "ArrowDown", "ArrowUp", "Escape",
                        "ArrowDown", "Enter"])
      await bar(code);
    await text("Zé £");
    for (const code of ["Home", "Delete", "End", "ArrowLeft", "Backspace", "Insert"]) await bar(code);
    await text("x");
    for (const code of ["ArrowRight", "F3", "Tab"]) await bar(code);
    await text("Cool");
    for (const code of ["ArrowDown", "ArrowUp"]) await bar(code);
    // Keyboards that only change the field's text: one character more, one less.
    await page.evaluate(() => {
      const f = document.getElementById("qph-input");
      f.value += "y";
      f.dispatchEvent(new Event("input"));
    });
    await lib.keysTaken(page);
    steps.push(T("y"));
    await screenIs(page, steps, "text that only changed the field");
    await page.evaluate(() => {
      const f = document.getElementById("qph-input");
      f.value = f.value.slice(1);
      f.dispatchEvent(new Event("input"));
    });
    await lib.keysTaken(page);
    steps.push(K("Backspace"));
    await screenIs(page, steps, "a character taken from the field");
  });

  await check("phone: the whole application; the download and the Show text hold the record", async () => {
    await page.goto(server.url);
    await page.waitForFunction(() => qph.stats.readyMs !== null);
    // The check before left a form half filled: the page offers to go on with it.
    assert.equal(await page.isVisible("#qph-start"), false);
    await page.tap("#qph-afresh");
    await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
    const steps = [K("ArrowDown"), K("Enter"), T("Zé Cool"), K("Enter"), T("½ £"), K("Escape"), T("Y"),
                   T("Amiga"), K("Escape"), T("Y"), K("Enter"), K("ArrowUp"), K("Enter")];
    for (const s of steps) {
      if (s.key) await tapKey(page, s.key);
      else await typeText(page, cdp, s.text);
    }
    await page.waitForSelector("#qph-download", { state: "visible" });
    const [download] = await Promise.all([page.waitForEvent("download"), page.tap("#qph-download")]);
    assert.equal(download.suggestedFilename(), "APPLIED.QPH");
    const record = fs.readFileSync(await download.path());
    const { run } = lib.headlessWithStampOf(binary, script(steps), record);
    assert.equal(record.toString("hex"), run.record.toString("hex"));
    await page.tap("#qph-show");
    const shown = await page.inputValue("#qph-record-text");
    assert.equal(shown, lib.recordText(record));
    assert.ok(shown.includes("Zé Cool") && shown.includes("½ £"), shown);
    assert.equal(await lib.waitForPicture(page, run.rgba), 0, "the exit screen");
    assert.deepEqual(errors, []);
  });
} finally {
  await phone.close();
}

const desktop = await lib.launch();
try {
  await check("other layouts: AZERTY, QWERTZ, a dead key and AltGr type what their keys show; € rings the bell", async () => {
    const { page } = await lib.open(desktop.context, server.url);
    await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
    await lib.type(page, [K("ArrowDown"), K("Enter")]);
    const cdp = await page.context().newCDPSession(page);
    const kAlt = 1, kCtrl = 2;
    const keys = [
      { key: "q", code: "KeyA" },                             // AZERTY
      { key: "é", code: "Digit2" },
      { key: "z", code: "KeyW" },
      { key: "@", code: "Digit0", modifiers: kCtrl | kAlt }, // AltGr as Windows reports it
      { key: "Dead", code: "BracketLeft" },                   // ^, then e
      { key: "ê", code: "KeyE" },
      { key: "z", code: "KeyY" },                             // QWERTZ
      { key: "ß", code: "Minus" },
      { key: "ü", code: "BracketLeft" },
    ];
    for (const k of keys) {
      const text = k.key.length === 1 ? k.key : undefined;
      await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", modifiers: k.modifiers || 0, key: k.key, code: k.code, text });
      await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", modifiers: k.modifiers || 0, key: k.key, code: k.code });
      await lib.keysTaken(page);
    }
    const bells = await page.evaluate(() => qph.stats.bells);
    await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", modifiers: kCtrl | kAlt, key: "€", code: "KeyE", text: "€" });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", modifiers: kCtrl | kAlt, key: "€", code: "KeyE" });
    await page.waitForFunction((n) => qph.stats.bells > n, bells);
    await screenIs(page, [K("ArrowDown"), K("Enter"), T("qéz@êzßü")], "the layouts' keys");
    await page.close();
  });

  await check("inside another site's page: keys after the click, and the host page does not scroll", async () => {
    const page = await desktop.context.newPage();
    await page.goto(server.url + "host.html");
    const frame = page.frameLocator("#app");
    const inner = page.frame({ url: server.url });
    await inner.waitForFunction(() => qph.stats.readyMs !== null);
    await frame.locator("#qph-start").click();
    await inner.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
    const steps = [K("ArrowDown"), K("PageDown"), K("Backspace"), T(" "), K("ArrowDown"), K("PageUp"), K("ArrowUp")];
    for (const s of steps) {
      await page.keyboard.press(s.key || "Space");
      await inner.waitForFunction(() => qph.keysWaiting() === 0);
    }
    assert.equal(await page.evaluate(() => window.scrollY), 0, "the host page scrolled");
    assert.equal(page.url(), server.url + "host.html", "the host page went back");
    const expected = lib.headless(binary, script(steps), kClock);
    assert.equal(await lib.waitForPicture(inner, expected.rgba), 0, "pixels different");
    // The browser's own shortcuts are left to it.
    const left = await inner.evaluate(() =>
      ["w", "t"].map((key) => {
        const e = new KeyboardEvent("keydown", { key, code: "Key" + key.toUpperCase(), ctrlKey: true, cancelable: true, bubbles: true });
        document.getElementById("qph-canvas").dispatchEvent(e);
        return e.defaultPrevented;
      }));
    assert.deepEqual(left, [false, false], "Ctrl+W and Ctrl+T kept from the browser");
    await page.close();
  });

  await check("loading: a progress line; a page loaded once starts again offline", async () => {
    const page = await desktop.context.newPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 20, downloadThroughput: 200 * 1024, uploadThroughput: -1 });
    await page.addInitScript(() => {
      window.qphStatusSeen = [];
      document.addEventListener("DOMContentLoaded", () => {
        const status = document.getElementById("qph-status");
        new MutationObserver(() => qphStatusSeen.push(status.textContent)).observe(status, { childList: true, characterData: true, subtree: true });
      });
    });
    await page.goto(server.url);
    await page.waitForFunction(() => qph.stats.readyMs !== null);
    const seen = await page.evaluate(() => qphStatusSeen);
    // The program's bytes counted as they come, in a few steps at most (the
    // page preloads them, so some have come before its script reads them).
    const progress = seen.filter((t) => /^Loading… (\d+ of \d+ KB|\d+%)$/.test(t));
    assert.ok(progress.length >= 1 && progress.length <= 8, `progress seen: ${seen.join(" | ")}`);
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    // The site gone: nothing answers at its address any more.
    await server.close();
    await page.reload();
    await page.waitForFunction(() => qph.stats.readyMs !== null);
    await page.click("#qph-start");
    await page.waitForFunction(() => qph.stats.said.length > 0 && qph.stats.said.at(-1).includes("Menu of 4"));
    await screenIs(page, [], "the menu, offline");
    await page.close();
  });
} finally {
  await desktop.close();
  if (server.listening) await server.close();
}

finish();
