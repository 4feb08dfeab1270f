// The web page in headless Chromium against the headless program: the same
// keys give the same picture, pixel for pixel, and the same record file.
// Usage: node page_test.mjs QPHAPPLY SITE_DIR SCREENSHOT_DIR
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import * as lib from "./lib.mjs";

const [binary, site, shots] = process.argv.slice(2).map((p) => path.resolve(p));

const { K, T, script, type } = lib;

const kClock = "2026-12-24 10:00:00";
const kApplication = [
  K("ArrowDown"), K("Enter"),
  T("Zé Cool"), K("Enter"), T("QUENTAPHiR"), K("Enter"), T("12 Rue de l'Église"), K("Enter"),
  T("£ 5 ½"), K("Enter"), K("Escape"), T("Y"),
  T("Amiga 500"), K("Enter"), T("Yes"), K("Escape"), T("Y"),
  K("Enter"), K("ArrowUp"), K("Enter"),
];

const { check, finish } = lib.checks();

const server = await lib.serve(site);
const browser = await lib.launch();

async function fresh(options = {}) {
  Object.assign(server, { delayMs: 0, submitStatus: 200 }, options);
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  return { page, errors };
}
// The page with nothing kept from the tests before (a record not handed over
// stays offered in the browser).
async function ready(page) {
  await page.goto(server.url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
  await page.click("#qph-start");
  await page.waitForFunction(() => qph.stats.firstFrameMs !== null);
}

try {
  const screens = [
    ["the menu", []],
    ["the info viewer", [K("Enter")]],
    ["a form page with a typed field", [K("ArrowDown"), K("Enter"), T("Zé £ Cool")]],
    ["the exit screen", [K("ArrowUp"), K("Enter")]],
  ];
  for (const [name, steps] of screens) {
    await check(`the page shows the headless picture, scaled sharply: ${name}`, async () => {
      const png = path.join(shots, `headless-${steps.length}.png`);
      const expected = lib.headless(binary, script(steps), kClock, { png });
      assert.ok(expected.rgba, "the headless run wrote its picture");
      const { page, errors } = await fresh();
      await ready(page);
      await type(page, steps);
      assert.equal(await lib.waitForPicture(page, expected.rgba), 0, "the program's picture: pixels different");
      const { ok, said } = await lib.shownSharply(page, binary, png, path.join(shots, `shown-${steps.length}.png`));
      assert.ok(ok, `on the canvas: ${said}`);
      if (name === "the exit screen") {
        await page.waitForFunction(() => qph.stats.ended !== null);
        assert.equal(await page.evaluate(() => qph.stats.ended), expected.code, "exit code");
        assert.equal(await page.isVisible("#qph-download"), false, "no record to offer");
      }
      if (shots && name === "the menu") await page.screenshot({ path: path.join(shots, "web-page.png") });
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  await check("the live region tells the menu's entry, then the field's question and each letter typed", async () => {
    const { page } = await fresh();
    await ready(page);
    await page.waitForFunction(() => qph.stats.said.length > 0);
    assert.equal(await page.getAttribute("#qph-say", "aria-live"), "polite");
    // Each time once the reader has said what the last key did, as its user hears it.
    await type(page, [K("ArrowDown")]);
    await page.waitForFunction(() => qph.stats.said.length === 2);
    await type(page, [K("Enter")]);
    await page.waitForFunction(() => qph.stats.said.length === 3);
    await type(page, [T("Zé Cool")]);
    await page.waitForFunction(() => qph.stats.said.at(-1) === "l");
    const said = await page.evaluate(() => qph.stats.said);
    assert.deepEqual(said, ["QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4",
                            "Apply For QUENTAPHiR, 2 of 4", "OWN INFO. Press ESC When Ready... Handle: blank",
                            "Z", "é", "space", "C", "o", "o", "l"]);
    assert.equal((await page.textContent("#qph-say")).trim(), "l");
    await page.close();
  });

  await check("a whole application typed in the page is downloaded byte for byte as the headless record", async () => {
    const { page, errors } = await fresh();
    const before = Date.now();
    await ready(page);
    await type(page, kApplication);
    await page.waitForFunction(() => qph.stats.ended !== null);
    await page.waitForSelector("#qph-download", { state: "visible" });
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#qph-download")]);
    assert.equal(download.suggestedFilename(), "APPLIED.QPH");
    const record = fs.readFileSync(await download.path());
    const { at, run } = lib.headlessWithStampOf(binary, script(kApplication), record);
    assert.ok(at.getTime() >= Math.floor(before / 1000) * 1000 && at.getTime() <= Date.now(), "stamped now");
    assert.ok(run.record, "the headless run wrote a record");
    assert.ok(record.includes(Buffer.from([0x82])) && record.includes(Buffer.from([0x9c, 0x20, 0x35, 0x20, 0xab])),
              "é, £ and ½ in code page 437");
    assert.equal(record.toString("hex"), run.record.toString("hex"));
    assert.equal(await page.evaluate(() => qph.stats.ended), run.code, "exit code");
    assert.equal(await lib.waitForPicture(page, run.rgba), 0, "the exit screen");
    assert.deepEqual(errors, []);
    await page.close();
  });

  await check("the submit URL receives exactly the record; a refusal is shown", async () => {
    for (const status of [200, 500]) {
      server.submitted.length = 0;
      const { page } = await fresh({ submitStatus: status });
      await ready(page);
      await page.evaluate(() => (document.getElementById("qph").dataset.submitUrl = "/submit"));
      await type(page, kApplication);
      await page.waitForFunction(() => /sent/.test(document.getElementById("qph-sent").textContent));
      const said = await page.textContent("#qph-sent");
      assert.equal(server.submitted.length, 1);
      const { run } = lib.headlessWithStampOf(binary, script(kApplication), server.submitted[0]);
      assert.equal(server.submitted[0].toString("hex"), run.record.toString("hex"));
      if (status === 200) assert.equal(said, "sent");
      else assert.match(said, /^not sent: the server answered 500/);
      await page.close();
    }
  });

  await check("a record that cannot be written: the program's failure path, nothing offered", async () => {
    const steps = kApplication;
    const expected = lib.headless(binary, script(steps), kClock, { recordIsFolder: true });
    const { page } = await fresh();
    await ready(page);
    await page.evaluate(() => qph.refuseFiles());
    await type(page, steps);
    await page.waitForFunction(() => qph.stats.ended !== null);
    assert.equal(await page.evaluate(() => qph.stats.ended), expected.code, "exit code");
    assert.equal(await lib.waitForPicture(page, expected.rgba), 0, "pixels different");
    assert.equal(await page.isVisible("#qph-download"), false);
    await page.close();
  });

  await check("keys typed while the page loads reach the program in order", async () => {
    const steps = [K("ArrowDown"), K("Enter"), T("Early")];
    const expected = lib.headless(binary, script(steps), kClock);
    const { page } = await fresh({ delayMs: 1500 });
    await page.goto(server.url, { waitUntil: "domcontentloaded" });
    for (const k of ["ArrowDown", "Enter", "E", "a", "r", "l", "y"]) await page.keyboard.press(k);
    assert.equal(await page.evaluate(() => qph.stats.firstFrameMs), null, "typed before the first frame");
    assert.equal(await lib.waitForPicture(page, expected.rgba, 8000), 0, "pixels different");
    await page.close();
  });

  await check("a resize during a squash: the picture ends right and the canvas fits the new size", async () => {
    const steps = [K("Enter")];
    const expected = lib.headless(binary, script(steps), kClock);
    const { page } = await fresh();
    await ready(page);
    await page.keyboard.press("Enter");
    for (const [w, h] of [[800, 600], [1500, 1200], [700, 500], [1600, 1200]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.waitForTimeout(60);
    }
    assert.equal(await lib.waitForPicture(page, expected.rgba), 0, "pixels different");
    const size = await page.evaluate(() => [qph.canvas.clientWidth, qph.canvas.clientHeight]);
    assert.deepEqual(size, [1440, 1080], "twice 720x540 in 1600x1200");
    await page.close();
  });

  await check("focus lost and back: the program runs on and takes keys again", async () => {
    const steps = [K("ArrowDown"), K("Enter"), T("Back")];
    const expected = lib.headless(binary, script(steps), kClock);
    const { page } = await fresh();
    await ready(page);
    await type(page, steps.slice(0, 2));
    const other = await browser.context.newPage();
    await other.bringToFront();
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await other.waitForTimeout(300);
    await page.bringToFront();
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await type(page, steps.slice(2));
    assert.equal(await lib.waitForPicture(page, expected.rgba), 0, "pixels different");
    await other.close();
    await page.close();
  });
} finally {
  await browser.close();
  await server.close();
}

finish();
