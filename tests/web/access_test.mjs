// The web page for everyone, in Chromium and in Firefox ESR (puppeteer-core:
// DevTools protocol and WebDriver BiDi): what a screen reader is told, keys
// that leave the application and come back, full screen with its bar, an
// application that outlives a reload, sending with a time limit, the start
// on a slow link and a failed load, text from pastes and input methods, the
// picture's size in each window, and the page served as a web host would.
// Records and pictures are held to the headless program's.
// Usage: node access_test.mjs QPHAPPLY SITE_DIR SOURCE_DIR OUT_DIR
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import * as lib from "./lib.mjs";

const [binary, site, source, out] = process.argv.slice(2).map((p) => path.resolve(p));
const { K, T, script } = lib;
const kClock = "2026-12-24 10:00:00";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { check, finish } = lib.checks();

// The page with the bar of keys on every screen, as a site may set it.
const kIndex = fs.readFileSync(path.join(site, "index.html"), "utf8");
const server = await lib.serve(site, { pages: { "bar.html": kIndex.replace('data-key-bar="auto"', 'data-key-bar="always"') } });

const kApplication = [
  K("ArrowDown"), K("Enter"), T("Zé Cool"), K("Enter"), T("QUENTAPHiR"), K("Escape"), T("Y"),
  T("Amiga 500"), K("Escape"), T("Y"), K("Enter"), K("ArrowUp"), K("Enter"),
];

const said = (page) => page.evaluate(() => qph.stats.said);
const lastSaid = (page) => page.evaluate(() => qph.stats.said.at(-1) || "");
const visible = (page, selector) =>
  page.$eval(selector, (e) => !e.closest("[hidden]") && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden");

async function keysTaken(page) {
  await page.waitForFunction(() => qph.keysWaiting() === 0);
}
// Each key once the program has taken the one before; text one character at
// a time, as keys (characters past US keys typed as text, as a layout sends them).
async function type(page, steps) {
  for (const s of steps) {
    for (const key of s.key ? [s.key] : [...s.text]) {
      if (s.key) await page.keyboard.press(key);
      else if (key.charCodeAt(0) < 0x80) await page.keyboard.type(key);
      else await page.keyboard.sendCharacter(key);
      await keysTaken(page);
    }
  }
}
// The same, each key once the screen reader has been told what it did.
async function typeHeard(page, steps) {
  for (const s of steps) {
    for (const key of s.key ? [s.key] : [...s.text]) {
      const n = (await said(page)).length;
      await type(page, [s.key ? K(key) : T(key)]);
      // A key that changes nothing a reader needs is told nothing.
      await page.waitForFunction((n) => qph.stats.said.length > n, { timeout: 3000 }, n).catch(() => {});
    }
  }
}
async function waitForPicture(page, expected, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  let diff;
  do {
    diff = lib.differentPixels(await lib.canvasPixels(page), expected);
    if (diff === 0) return 0;
    await sleep(40);
  } while (Date.now() < until);
  return diff;
}
// A fresh page: nothing kept from the checks before, the program started.
async function open(browser, { url = server.url, start = true } = {}) {
  const page = await browser.newPage();
  page.on("dialog", (d) => d.accept());
  await page.goto(url);
  await page.evaluate(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  // Errors of the page from here on (the first one's loads break off).
  const errors = [];
  await page.reload();
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
  if (start) {
    await page.click("#qph-start");
    await page.waitForFunction(() => qph.stats.said.length > 0);
  }
  return { page, errors };
}
// The page's screenshot against the headless picture of the menu: the
// canvas at `rect` (device pixels) loses no dot and stretches none
// unevenly (tests/tools/scaled_picture_tool.cpp).
const kMenuPng = path.join(out, "menu.png");
lib.headless(binary, "", kClock, { png: kMenuPng });
async function sharp(page, name) {
  const { ok, said } = await lib.shownSharply(page, binary, kMenuPng, path.join(out, `scaled-${name}.png`));
  assert.ok(ok, `${name}: ${said}`);
}
// The record the page keeps in the browser, as bytes.
async function keptBytes(page) {
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem("qphapply.record")));
  return kept ? Buffer.from(kept.bytes, "base64") : null;
}
async function submitted(page, count) {
  await page.waitForFunction(() => /^sent$|reached|not sent/.test(document.getElementById("qph-sent").textContent));
  assert.equal(server.submitted.length, count, "requests that reached the server");
}

async function forBrowsers(body) {
  for (const kind of lib.kBrowsers) {
    const browser = await lib.launchPuppeteer(kind);
    try {
      await body(kind, browser);
    } finally {
      await browser.close();
    }
  }
}

await forBrowsers(async (kind, browser) => {
  await check(`${kind}: the screen reader hears the menu's entry, the viewer's new lines and the field, never the art`, async () => {
    const { page, errors } = await open(browser);
    assert.equal(await lastSaid(page), "QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4");
    const region = await page.$eval("#qph-say", (e) => [e.getAttribute("role"), e.getAttribute("aria-live"), e.getAttribute("aria-atomic"), e.textContent.trim()]);
    assert.deepEqual(region, ["status", "polite", "true", await lastSaid(page)]);
    assert.equal(await page.$eval("#qph-canvas", (e) => e.getAttribute("aria-hidden")), "true", "the picture is not read");
    await typeHeard(page, [K("ArrowDown")]);
    assert.equal(await lastSaid(page), "Apply For QUENTAPHiR, 2 of 4");
    await typeHeard(page, [K("ArrowUp"), K("Enter")]);
    const viewer = await lastSaid(page);
    assert.ok(viewer.startsWith("QUENTAPHiR: the art of the scene since 1994\nnEWS\nAfter months"), viewer);
    assert.ok(!/[#░▒▓█▌▼▲]/.test(viewer), `no art in: ${viewer}`);
    // The screen's words stay to be read again, a row each.
    const rows = () => page.$$eval("#qph-text p", (ps) => ps.map((p) => p.textContent));
    assert.deepEqual(await rows(), viewer.split("\n"), "the viewer's rows");
    await typeHeard(page, [K("ArrowDown")]);
    assert.equal(await lastSaid(page), "the menu, pick 'Apply For QUENTAPHiR' and upload your form to our boards.");
    const scrolled = await rows();
    assert.equal(scrolled.at(-1), await lastSaid(page), "the row that came in last");
    assert.deepEqual(scrolled.slice(0, -1), viewer.split("\n"), "and the rows before it (a blank row went out)");
    const before = (await said(page)).length;
    await typeHeard(page, [K("Escape"), K("ArrowDown"), K("Enter"), T("Zé")]);
    assert.deepEqual((await said(page)).slice(before),
                     ["QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4",
                      "Apply For QUENTAPHiR, 2 of 4", "OWN INFO. Press ESC When Ready... Handle: blank", "Z", "é"]);
    if (kind === "chromium") {
      // The accessibility tree: the application's field with its name and
      // the way out, the live region with what was said, no picture.
      const cdp = await page.createCDPSession();
      const { nodes } = await cdp.send("Accessibility.getFullAXTree");
      await cdp.detach();
      const value = (n, what) => (n[what] ? n[what].value : undefined);
      const property = (n, name) => (n.properties || []).find((p) => p.name === name)?.value.value;
      const field = nodes.find((n) => value(n, "name") === "QUENTAPHiR application");
      assert.ok(field && property(field, "focused"), "the focused field is the application");
      assert.equal(value(field, "description"), "Shift+Tab leaves the application's keys; Tab comes back.");
      const status = nodes.find((n) => value(n, "role") === "status");
      assert.ok(status, "a status region");
      assert.equal(property(status, "live"), "polite");
      const words = (n) => [value(n, "name") || "", ...(n.childIds || []).map((id) => words(nodes.find((c) => c.nodeId === id) || {}))].join("");
      assert.match(words(status), /^é/, "the region holds the last word");
      assert.ok(!nodes.some((n) => ["image", "img", "canvas"].includes(value(n, "role")) && !n.ignored), "no picture in the tree");
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  await check(`${kind}: the program takes only its own keys; Shift+Tab leaves it and Tab comes back`, async () => {
    const { page } = await open(browser);
    assert.equal(await page.evaluate(() => document.activeElement.id), "qph-input");
    const taken = await page.evaluate(() =>
      [["F3", "F3"], ["Tab", "Tab"], ["ArrowUp", "ArrowUp"], ["F1", "F1"], ["F5", "F5"], ["F11", "F11"], ["F12", "F12"],
       ["KeyV", "v", { ctrlKey: true }], ["Tab", "Tab", { shiftKey: true }]].map(([code, key, mods]) => {
        const e = new KeyboardEvent("keydown", { code, key, cancelable: true, bubbles: true, ...mods });
        document.getElementById("qph-input").dispatchEvent(e);
        return `${mods ? Object.keys(mods).join("+") + " " : ""}${code} ${e.defaultPrevented ? "program" : "browser"}`;
      }));
    assert.deepEqual(taken, ["F3 program", "Tab program", "ArrowUp program", "F1 browser", "F5 browser", "F11 browser",
                             "F12 browser", "ctrlKey KeyV browser", "shiftKey Tab browser"]);
    // Of those, Up moved the menu's bar.
    await page.waitForFunction(() => qph.stats.said.at(-1) === "Quit Da Crap!, 4 of 4");
    await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    await page.keyboard.up("Shift");
    assert.equal(await page.evaluate(() => document.activeElement.id), "qph-fullscreen", "out, to the page's own button");
    await page.keyboard.press("ArrowDown");
    await sleep(200);
    assert.equal(await lastSaid(page), "Quit Da Crap!, 4 of 4", "keys outside go to the page, not the program");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "qph-input", "and back");
    await typeHeard(page, [K("ArrowDown")]);
    assert.equal(await lastSaid(page), "QUENTAPHiR Info File, 1 of 4");
    // A click on the page's margin leaves the focus nowhere: Tab comes to
    // the picture and is not the program's. In a field, where Tab would
    // start the field again with the cursor at its end.
    await typeHeard(page, [K("ArrowDown"), K("Enter"), T("Ze"), K("Home")]);
    for (const [x, y] of [[3, 3], [3, 500]]) {
      await page.mouse.click(x, y);
      assert.notEqual(await page.evaluate(() => document.activeElement.id), "qph-input", `a click at ${x},${y} takes the focus away`);
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.id), "qph-input", `Tab after a click at ${x},${y}`);
    }
    await typeHeard(page, [T("x")]);
    assert.equal(await lastSaid(page), "x");
    assert.equal(await waitForPicture(page, lib.headless(binary, script([K("ArrowDown"), K("Enter"), T("Ze"), K("Home"), T("x")]), kClock).rgba), 0,
                 "the field holds xZe: no Tab reached the program");
    await page.close();
  });

  await check(`${kind}: full screen is the page's whole area, with the bar of keys and a button to leave`, async () => {
    const { page } = await open(browser, { url: server.url + "bar.html" });
    await page.click("#qph-fullscreen");
    await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === "qph");
    await page.waitForFunction(() => document.getElementById("qph-fullscreen").textContent === "Leave full screen");
    for (const part of ["#qph-keys", "#qph-fullscreen", "#qph-canvas"]) {
      const inside = await page.$eval(part, (e) => {
        const r = e.getBoundingClientRect();
        return r.width > 0 && r.top >= 0 && r.bottom <= innerHeight + 0.5 && document.fullscreenElement.contains(e);
      });
      assert.ok(inside, `${part} shows inside the full screen`);
    }
    // The bar's Esc is the program's Esc in full screen too.
    await page.click('#qph-keys button[data-code="ArrowDown"]');
    await page.waitForFunction(() => qph.stats.said.at(-1) === "Apply For QUENTAPHiR, 2 of 4");
    await page.click("#qph-fullscreen");
    await page.waitForFunction(() => !document.fullscreenElement);
    await page.close();
  });

  await check(`${kind}: a reload mid-form warns, offers to go on, and the record comes out byte for byte`, async () => {
    server.submitted.length = 0;
    const { page, errors } = await open(browser);
    const dialogs = [];
    page.on("dialog", (d) => dialogs.push(d.type()));
    const first = kApplication.slice(0, 5);
    await type(page, first);
    await page.reload();
    assert.deepEqual(dialogs, ["beforeunload"], "asked before leaving");
    await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
    assert.equal(await visible(page, "#qph-resume"), true, "offered to go on");
    assert.equal(await visible(page, "#qph-start"), false);
    await page.click("#qph-go-on");
    await page.waitForFunction(() => qph.stats.firstFrameMs !== null);
    await keysTaken(page);
    const there = lib.headless(binary, script(first), kClock);
    assert.equal(await waitForPicture(page, there.rgba, 8000), 0, "the same screen as before the reload");
    await page.evaluate(() => (document.getElementById("qph").dataset.submitUrl = "/submit"));
    await type(page, kApplication.slice(5));
    await submitted(page, 1);
    const { run } = lib.headlessWithStampOf(binary, script(kApplication), server.submitted[0]);
    assert.equal(server.submitted[0].toString("hex"), run.record.toString("hex"));
    assert.equal(await page.evaluate(() => sessionStorage.length), 0, "the keys are forgotten at the end");
    assert.deepEqual(errors, []);
    await page.close();
  });

  await check(`${kind}: the record is kept from page 1 on, offered after a reload, and whole at the thanks without Quit`, async () => {
    const { page, errors } = await open(browser);
    const first = kApplication.slice(0, 7);
    await type(page, first);
    await page.waitForFunction(() => !document.getElementById("qph-download").closest("[hidden]"));
    assert.match(await page.$eval("#qph-where", (e) => e.textContent), /^Page 1 of your application is in APPLIED\.QPH/);
    const page1 = lib.headlessWithStampOf(binary, script(first), await keptBytes(page)).run.record;
    assert.equal((await keptBytes(page)).toString("hex"), page1.toString("hex"), "page 1 kept as the PC writes it");
    await page.reload();
    await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
    assert.equal(await visible(page, "#qph-download"), true, "offered after the reload, before any start");
    assert.match(await page.$eval("#qph-where", (e) => e.textContent), /first page of an application begun here before/);
    assert.equal((await keptBytes(page)).toString("hex"), page1.toString("hex"));
    await page.click("#qph-go-on");
    await page.waitForFunction(() => qph.stats.firstFrameMs !== null);
    await keysTaken(page);
    await type(page, kApplication.slice(7, -2));
    await page.waitForFunction(() => qph.stats.said.includes("Thanks For Applying!"));
    await sleep(100);
    assert.equal(await page.evaluate(() => qph.stats.ended), null, "the program runs on");
    const heard = await said(page);
    const nextStep = "Your application is in APPLIED.QPH: download it and upload it to one of the QUENTAPHiR boards.";
    assert.deepEqual(heard.slice(heard.indexOf("Thanks For Applying!")), ["Thanks For Applying!", nextStep]);
    assert.equal(await page.$eval("#qph-where", (e) => e.textContent), nextStep);
    assert.equal(await visible(page, "#qph-download"), true);
    const whole = await keptBytes(page);
    const { run } = lib.headlessWithStampOf(binary, script(kApplication.slice(0, -2)), whole);
    assert.equal(whole.toString("hex"), run.record.toString("hex"), "the whole record, before any Quit");
    assert.equal(await page.evaluate(() => sessionStorage.length), 0, "the keys are no longer kept");
    // A tab closed now and a new one opened: the record is still there.
    await page.close();
    const again = await browser.newPage();
    await again.goto(server.url);
    await again.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
    assert.equal(await visible(again, "#qph-download"), true, "offered in a new tab");
    assert.match(await again.$eval("#qph-where", (e) => e.textContent), /finished here before was not sent or downloaded/);
    assert.equal((await keptBytes(again)).toString("hex"), whole.toString("hex"));
    await again.close();
    assert.deepEqual(errors, []);
  });

  await check(`${kind}: at the end the exit words, then the record's next step, and the focus on its controls`, async () => {
    const { page } = await open(browser);
    await type(page, kApplication);
    await page.waitForFunction(() => qph.stats.ended !== null);
    await sleep(100);
    const exitWords = "QUENTAPHiR Application Generator v1.0 Coded & Designed By The QUENTAPHiR Crew\nThanks For Applying!\n" +
                      "Please Upload The 'APPLIED.QPH' File To One Of The QUENTAPHiR Boards.";
    const nextStep = "The program has ended. Your application is in APPLIED.QPH: download it and upload it to one of the QUENTAPHiR boards.";
    assert.deepEqual((await said(page)).slice(-2), [exitWords, nextStep]);
    const region = (await page.$eval("#qph-say", (e) => e.textContent)).replace(/\u00a0$/, "");
    assert.equal(region, `${exitWords}\n${nextStep}`, "both in the live region, in order");
    assert.equal(await page.evaluate(() => document.activeElement.id), "qph-download");
    await page.close();
  });

  await check(`${kind}: every question of both pages is named by itself, with answers in the parts above`, async () => {
    const { page } = await open(browser);
    // Each field's name as it is entered, every field above it answered.
    const names = [];
    const heardField = async (answer, key) => {
      await type(page, answer);
      const n = (await said(page)).length;
      await type(page, [key]);
      await page.waitForFunction((n) => qph.stats.said.length > n, {}, n);
      names.push((await said(page))[n].replace(/^.*Press ESC When Ready\.\.\. /, "").replace(/: blank$/, ""));
    };
    await heardField([K("ArrowDown")], K("Enter"));
    for (let i = 1; i < 12; ++i) await heardField([T(`(${i}) a`)], K("Enter"));
    await heardField([T("(12) a"), K("Escape")], T("Y"));
    for (let i = 1; i < 12; ++i) await heardField([T(`(${i}) b`)], K("Enter"));
    assert.deepEqual(names, [
      "Handle", "Group", "RealName", "Mailing Address (1)", "Mailing Address (2)", "Mailing Address (3)",
      "Phone Number (Voice)", "Phone Number (Data)", "BirthDate (DD/MM/YY)", "What Can You Do For Us (1)",
      "What Can You Do For Us (2)", "What Can You Do For Us (3)",
      "Do You Have A BBS", "Name", "Number", "Nodes", "Times On-Line", "Warez", "Where Can We Reach You (1)",
      "Where Can We Reach You (2)", "Where Can We Reach You (3)", "People You Know In The Scene (1)",
      "People You Know In The Scene (2)", "People You Know In The Scene (3)"]);
    await page.close();
  });

  await check(`${kind}: a silent server times out in plain words, and Send again delivers the record`, async () => {
    server.submitted.length = 0;
    server.submitSilent = true;
    const { page } = await open(browser);
    await page.evaluate(() => {
      const root = document.getElementById("qph");
      root.dataset.submitUrl = "/submit";
      root.dataset.submitSeconds = "2";
    });
    await type(page, kApplication);
    await page.waitForFunction(() => document.getElementById("qph-sent").textContent === "The group's server could not be reached",
                               { timeout: 10000 });
    assert.equal(await visible(page, "#qph-send"), true, "Send again");
    assert.equal(await page.$eval("#qph-send", (e) => e.textContent), "Send again");
    assert.ok((await said(page)).includes("The group's server could not be reached"), "told to the screen reader");
    assert.equal(await page.evaluate(() => qph.stats.recordKept()), true, "kept until it is sent");
    server.submitSilent = false;
    await page.click("#qph-send");
    await page.waitForFunction(() => document.getElementById("qph-sent").textContent === "sent");
    assert.equal(server.submitted.length, 1);
    const { run } = lib.headlessWithStampOf(binary, script(kApplication), server.submitted[0]);
    assert.equal(server.submitted[0].toString("hex"), run.record.toString("hex"));
    assert.equal(await page.evaluate(() => qph.stats.recordKept()), false);
    assert.equal(await visible(page, "#qph-again"), true, "Start again");
    await page.close();
  });

  await check(`${kind}: a finished record not handed over is offered again on the next visit`, async () => {
    const { page } = await open(browser);
    await type(page, kApplication);
    await page.waitForFunction(() => qph.stats.ended !== null);
    // At the DOS prompt the page wakes for the cursor's blink (about 9 turns
    // in 2 s), not at every frame (140). Beside other test suites Firefox
    // was seen at 17: the bound leaves room for a loaded machine's timers.
    await sleep(500);
    const sleeps = await page.evaluate(() => qph.stats.sleeps);
    await sleep(2000);
    const after = (await page.evaluate(() => qph.stats.sleeps)) - sleeps;
    assert.ok(after <= 24, `${after} wake-ups in 2 s after the end`);
    const where = await page.$eval("#qph-where", (e) => e.textContent);
    assert.match(where, /download it and upload it to one of the QUENTAPHiR boards/);
    await page.goto(server.url);
    await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
    assert.equal(await visible(page, "#qph-download"), true, "the record offered before any start");
    assert.match(await page.$eval("#qph-where", (e) => e.textContent), /not sent or downloaded/);
    await page.close();
  });

  await check(`${kind}: on a slow link the start shows only with its script; a failed load says so`, async () => {
    Object.assign(server, { delayMs: 1500, delayed: /^(qph\.js|qphapply)/ });
    try {
      const page = await browser.newPage();
      // The page's own script is held back (the page's DOMContentLoaded waits for it).
      const loading = page.goto(server.url);
      await page.waitForSelector("#qph-status");
      assert.equal(await visible(page, "#qph-start"), false, "no start to tap before its script");
      assert.match(await page.$eval("#qph-status", (e) => e.textContent), /^Loading/);
      await loading;
      await page.waitForSelector("#qph-start", { visible: true });
      await page.click("#qph-start");
      await page.waitForFunction(() => qph.stats.firstFrameMs !== null, { timeout: 10000 });
      await page.close();
    } finally {
      Object.assign(server, { delayMs: 0, delayed: /^qphapply/ });
    }
    for (const name of ["qphapply.wasm", "qphapply.js"]) {
      server.missing = [name];
      try {
        const page = await browser.newPage();
        await page.goto(server.url);
        await page.waitForFunction(() => /could not be loaded/.test(document.getElementById("qph-status").textContent));
        assert.equal(await visible(page, "#qph-retry"), true, `Try again, without ${name}`);
        assert.equal(await visible(page, "#qph-start"), false);
        await page.close();
      } finally {
        server.missing = [];
      }
    }
  });

  await check(`${kind}: a paste and an input method type into the field; a refused character says why`, async () => {
    const { page } = await open(browser);
    await typeHeard(page, [K("ArrowDown"), K("Enter")]);
    // What the browser does on a paste into the field: the text in, then an input event.
    await page.evaluate(() => {
      const f = document.getElementById("qph-input");
      f.setRangeText("Zé€x", f.selectionStart, f.selectionEnd, "end");
      f.dispatchEvent(new InputEvent("input", { inputType: "insertFromPaste", bubbles: true }));
    });
    await keysTaken(page);
    await page.waitForFunction(() => !document.getElementById("qph-notice").hidden);
    assert.equal(await page.$eval("#qph-notice", (e) => e.textContent),
                 "\u201c€\u201d cannot be typed here: the application knows only the characters of code page 437.");
    assert.ok((await said(page)).some((s) => s.startsWith("\u201c€\u201d cannot be typed")), "and told");
    // An input method composes in its own window; only what it commits goes in.
    await page.evaluate(() => {
      const f = document.getElementById("qph-input");
      f.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
      for (const step of ["e", "ê"]) {
        f.setRangeText(step, 2, f.value.length, "end");
        f.dispatchEvent(new InputEvent("input", { inputType: "insertCompositionText", data: step, isComposing: true, bubbles: true }));
      }
      f.dispatchEvent(new CompositionEvent("compositionend", { data: "ê", bubbles: true }));
    });
    await sleep(100);
    await keysTaken(page);
    const expected = lib.headless(binary, script([K("ArrowDown"), K("Enter"), T("Zéxê")]), kClock);
    assert.equal(await waitForPicture(page, expected.rgba), 0, "the field holds Zéxê");
    // A paste longer than the field: the field takes what it has room for,
    // and the page says how much; a paste past the key buffer's bytes too.
    const paste = (text) => page.evaluate((text) => {
      const f = document.getElementById("qph-input");
      f.setRangeText(text, f.selectionStart, f.selectionEnd, "end");
      f.dispatchEvent(new InputEvent("input", { inputType: "insertFromPaste", bubbles: true }));
    }, text);
    await type(page, [K("Enter")]);
    const long = "0123456789".repeat(5);
    await paste(long);
    await keysTaken(page);
    await page.waitForFunction(() => /^The field kept/.test(document.getElementById("qph-notice").textContent));
    assert.equal(await page.$eval("#qph-notice", (e) => e.textContent), "The field kept 42 of the 50 characters pasted.");
    assert.equal(await lastSaid(page), "The field kept 42 of the 50 characters pasted.");
    const group = lib.headless(binary, script([K("ArrowDown"), K("Enter"), T("Zéxê"), K("Enter"), T(long)]), kClock);
    assert.equal(await waitForPicture(page, group.rgba), 0, "the field holds the first 42");
    await type(page, [K("Enter")]);
    await paste("é".repeat(30) + "x".repeat(270));
    await keysTaken(page);
    await page.waitForFunction(() => /of the 300 characters/.test(document.getElementById("qph-notice").textContent));
    assert.equal(await page.$eval("#qph-notice", (e) => e.textContent), "The field kept 42 of the 300 characters pasted.");
    const realName = lib.headless(binary, script([K("ArrowDown"), K("Enter"), T("Zéxê"), K("Enter"), T(long), K("Enter"),
                                                  T("é".repeat(30) + "x".repeat(12))]), kClock);
    assert.equal(await waitForPicture(page, realName.rgba), 0, "the field holds the first 42 of the long one");
    // A paste that fits says nothing more.
    await type(page, [K("Enter")]);
    const told = (await said(page)).length;
    await paste("fits");
    await keysTaken(page);
    await sleep(200);
    assert.deepEqual((await said(page)).slice(told), ["fits"]);
    await page.close();
  });

  await check(`${kind}: the picture takes the room of each window, sharp, no dot lost, and the page never scrolls`, async () => {
    const { page } = await open(browser);
    const sizes = [];
    for (const [w, h, ratio] of [[800, 600, 1], [1000, 700, 1], [1280, 800, 1], [1366, 768, 1], [1920, 1080, 1],
                                 [1600, 1200, 1], [900, 480, 1], [1280, 800, 2], [1000, 700, 1.5]]) {
      await page.setViewport({ width: w, height: h, deviceScaleFactor: ratio });
      await sleep(200);
      const r = await page.evaluate(() => ({
        canvas: [qph.canvas.getBoundingClientRect().width, qph.canvas.getBoundingClientRect().height],
        place: [qph.canvas.getBoundingClientRect().left, qph.canvas.getBoundingClientRect().top],
        pixels: [qph.canvas.width, qph.canvas.height],
        scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        ratio: devicePixelRatio,
      }));
      const where = `${w}x${h} at ${ratio}x`;
      assert.equal(r.ratio, ratio, where);
      const [cw, ch] = r.canvas;
      sizes.push(`${where}: ${r.pixels.join("x")}`);
      assert.ok(r.scroll[0] <= w && r.scroll[1] <= h, `no scrolling at ${where}: ${r.scroll}`);
      assert.ok(r.place[0] >= 0 && r.place[1] >= 0 && r.place[0] + cw <= w + 0.01 && r.place[1] + ch <= h + 0.01, `fits at ${where}`);
      const device = [...r.place, ...r.canvas].map((v) => v * ratio);
      assert.ok(device.every((v) => Math.abs(v - Math.round(v)) < 0.01), `on whole device pixels at ${where}: ${device}`);
      assert.deepEqual(device.slice(2).map(Math.round), r.pixels, `a canvas pixel a device pixel at ${where}`);
      const [pw, ph] = r.pixels;
      assert.ok(pw >= 720 && ph >= 400, `never below a device pixel a dot at ${where}: ${pw}x${ph}`);
      if (ph >= 540) assert.ok(Math.abs(pw * 3 - ph * 4) <= 3 * ratio * 4, `4:3 at ${where}: ${pw}x${ph}`);
      assert.ok(pw >= 0.85 * Math.min((w - 160) * ratio, ((h - 60) * ratio * 4) / 3, 1920), `uses the room at ${where}: ${pw}x${ph}`);
      await sharp(page, `${kind}-${w}x${h}@${ratio}`);
    }
    assert.ok(sizes.includes("1600x1200 at 1x: 1440x1080"), `twice 720x540 where it reaches: ${sizes}`);
    console.log(`     ${kind} sizes: ${sizes.join(", ")}`);
    await page.close();
  });

  await check(`${kind}: quiet: no timer at the menu, the blink alone in a field, asleep hidden, on time when shown`, async () => {
    const { page } = await open(browser);
    await sleep(1500);
    const over = async (ms) => {
      const a = await page.evaluate(() => {
        qph.stats.keep = true;
        qph.stats.posted.length = 0;
        return qph.stats.sleeps;
      });
      await sleep(ms);
      return page.evaluate((a) => ({ sleeps: qph.stats.sleeps - a, frames: qph.stats.posted.length, posted: qph.stats.posted }), a);
    };
    const menu = await over(3000);
    assert.deepEqual([menu.sleeps, menu.frames], [0, 0], "at the menu: no wake-up, no frame");
    await typeHeard(page, [K("ArrowDown"), K("Enter")]);
    await sleep(1000);
    const field = await over(3000);
    // The cursor turns every 16 frames: 13 turns in 3 s, give or take one.
    assert.ok(field.frames >= 11 && field.frames <= 15, `in a field, the blink's frames only: ${field.frames}`);
    assert.ok(field.sleeps <= 3 * 10, `in a field: ${field.sleeps} wake-ups in 3 s`);
    const hide = (state) => page.evaluate((state) => {
      Object.defineProperty(document, "visibilityState", { get: () => state, configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    }, state);
    await hide("hidden");
    const hidden = await over(3000);
    assert.equal(hidden.frames, 0, "hidden: nothing drawn");
    assert.ok(hidden.sleeps <= 3 * 2 + 1, `hidden: only the program's seconds wake it: ${hidden.sleeps}`);
    await hide("visible");
    const shown = await over(400);
    assert.ok(shown.frames >= 1, "shown: the blink is back at once");
    assert.ok(Math.abs(shown.posted[0][1]) < 50, `and on time: ${shown.posted[0][1]} ms from its moment`);
    await page.close();
  });

  await check(`${kind}: the page served as a web host serves it (tools/serve_web.py): compressed, checked again, and it runs`, async () => {
    const host = spawn("python3", [path.join(source, "tools/serve_web.py"), site, "0"], { stdio: ["ignore", "pipe", "inherit"] });
    try {
      const url = await new Promise((resolve, reject) => {
        host.stdout.once("data", (d) => resolve(String(d).trim()));
        host.once("exit", (code) => reject(new Error(`serve_web.py ended with ${code}`)));
      });
      const names = ["", ...fs.readdirSync(site).filter((n) => fs.statSync(path.join(site, n)).isFile() && !n.endsWith(".br"))];
      const get = (name, headers) => new Promise((resolve, reject) =>
        http.get(url + name, { headers }, (res) => {
          const parts = [];
          res.on("data", (c) => parts.push(c));
          res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
        }).on("error", reject));
      let total = 0;
      for (const name of names) {
        const file = fs.readFileSync(path.join(site, name || "index.html"));
        // Brotli for a browser that takes it, gzip for one that takes only that.
        for (const [accept, encoding, unpack] of [["gzip, deflate, br", "br", zlib.brotliDecompressSync],
                                                  ["gzip, deflate", "gzip", zlib.gunzipSync]]) {
          const answer = await get(name, { "Accept-Encoding": accept });
          assert.equal(answer.headers["content-encoding"], encoding, name);
          assert.ok(unpack(answer.body).equals(file), `${name} arrives whole as ${encoding}`);
          if (name.endsWith(".wasm")) assert.equal(answer.headers["content-type"], "application/wasm");
          if (encoding === "br") total += answer.body.length;
          // The browser's copy checked again: not modified, nothing sent.
          const again = await get(name, { "Accept-Encoding": accept, "If-None-Match": answer.headers.etag });
          assert.deepEqual([again.status, again.body.length], [304, 0], `${name} checked again`);
        }
      }
      assert.ok(total < 100 * 1024, `${total} bytes on the wire`);
      const page = await browser.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
      await page.click("#qph-start");
      await page.waitForFunction(() => qph.stats.said.length > 0);
      assert.equal(await waitForPicture(page, lib.headless(binary, "", kClock).rgba), 0, "the menu");
      console.log(`     served brotli-compressed: ${(total / 1024).toFixed(1)} KB for ${names.length} files`);
      await page.close();
    } finally {
      host.kill();
    }
  });
});

// Chromium alone can play a phone's touch screen and a real input method,
// and run a page without JavaScript.
{
  const browser = await lib.launchPuppeteer("chromium");
  try {
    await check("chromium, a phone: full screen keeps the bar of keys and the leave button; no scroll on its side", async () => {
      const { page } = await open(browser, { start: false });
      const sizes = [];
      for (const [w, h] of [[390, 844], [844, 390], [320, 568]]) {
        await page.setViewport({ width: w, height: h, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
        await page.reload();
        await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
        await page.tap("#qph-start");
        await page.waitForFunction(() => qph.stats.said.length > 0);
        // A phone's device pixels have room for every dot.
        await sharp(page, `phone-${w}x${h}`);
        const r = await page.evaluate(() => ({
          canvas: [qph.canvas.getBoundingClientRect().width, qph.canvas.getBoundingClientRect().height],
          scroll: document.documentElement.scrollHeight,
          keys: document.getElementById("qph-keys").getBoundingClientRect().top,
        }));
        sizes.push(`${w}x${h}: ${r.canvas.map(Math.round).join("x")}`);
        assert.ok(r.scroll <= h, `no scrolling at ${w}x${h}: ${r.scroll}`);
        assert.ok(r.canvas[1] <= r.keys + 0.5, `the picture above the keys at ${w}x${h}`);
        assert.ok(Math.abs(r.canvas[0] * 3 - r.canvas[1] * 4) < 3, `4:3 at ${w}x${h}`);
        await page.evaluate(() => window.scrollTo(0, 200));
        assert.equal(await page.evaluate(() => window.scrollY), 0, `a drag cannot scroll at ${w}x${h}`);
      }
      console.log(`     phone sizes: ${sizes.join(", ")}`);
      await page.tap("#qph-fullscreen");
      await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === "qph");
      // The button's word changes at the fullscreenchange event, a frame later.
      await page.waitForFunction(() => document.getElementById("qph-fullscreen").textContent === "Leave full screen");
      assert.equal(await visible(page, "#qph-keys"), true, "the bar of keys in full screen");
      await page.tap('#qph-keys button[data-code="ArrowDown"]');
      await page.waitForFunction(() => qph.stats.said.at(-1) === "Apply For QUENTAPHiR, 2 of 4");
      await page.tap("#qph-fullscreen");
      await page.waitForFunction(() => !document.fullscreenElement);
      await page.close();
    });

    await check("chromium: an input method's composition, on a desktop at its end, on a phone as it is typed", async () => {
      for (const phone of [false, true]) {
        const { page } = await open(browser, { start: false });
        if (phone) await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
        await page.reload();
        await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
        await page.click("#qph-start");
        await page.waitForFunction(() => qph.stats.said.length > 0);
        await typeHeard(page, [K("ArrowDown"), K("Enter")]);
        const cdp = await page.createCDPSession();
        for (const part of ["Z", "Ze", "Zé"]) {
          await cdp.send("Input.imeSetComposition", { text: part, selectionStart: part.length, selectionEnd: part.length });
          await sleep(50);
          await keysTaken(page);
        }
        const during = lib.headless(binary, script([K("ArrowDown"), K("Enter"), T(phone ? "Zé" : "")]), kClock);
        assert.equal(await waitForPicture(page, during.rgba), 0, phone ? "the word shows as it is composed" : "nothing before the end");
        await cdp.send("Input.insertText", { text: "Zéd" });
        await sleep(100);
        await keysTaken(page);
        const after = lib.headless(binary, script([K("ArrowDown"), K("Enter"), T("Zéd")]), kClock);
        assert.equal(await waitForPicture(page, after.rgba), 0, "the word once, as committed");
        await cdp.detach();
        await page.close();
      }
    });

    await check("chromium: without JavaScript the page says it needs it", async () => {
      const page = await browser.newPage();
      await page.setJavaScriptEnabled(false);
      await page.goto(server.url);
      const text = await page.$eval("#qph-begin", (e) => e.innerText);
      assert.match(text, /needs JavaScript/);
      await page.close();
    });

    await check("chromium: what a screen reader user hears for one whole application", async () => {
      const { page } = await open(browser);
      await typeHeard(page, kApplication);
      await page.waitForFunction(() => qph.stats.ended !== null);
      await sleep(200);
      const heard = await said(page);
      assert.equal(heard[0], "QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4");
      assert.ok(heard.includes("Did You Fill Out Everything Correctly? (Y/N)"));
      assert.ok(heard.includes("OTHER STUFF. Press ESC When Ready... Do You Have A BBS: blank"));
      assert.ok(heard.includes("Thanks For Applying!"));
      assert.ok(heard.includes("Your application is in APPLIED.QPH: download it and upload it to one of the QUENTAPHiR boards."));
      assert.ok(heard.at(-1).startsWith("The program has ended. Your application is in APPLIED.QPH"), heard.at(-1));
      assert.ok(heard.every((s) => !/[░▒▓█]/.test(s)), "no shading read");
      if (out) fs.writeFileSync(path.join(out, "screen-reader.txt"), heard.map((s, i) => `${i + 1}. ${s}`).join("\n") + "\n");
      await page.close();
    });
  } finally {
    await browser.close();
  }
}

await server.close();
finish();
