// The web page in headless Chromium posting to the real qphapply-receive on
// another origin: the record lands in the records directory byte for byte
// as the headless program writes it, and the page names the file; a
// refusal shows the receiver's reason, with "Send again" only where sending
// again may pass.
// Usage: node receive_test.mjs QPHAPPLY QPHAPPLY_RECEIVE SITE_DIR
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import * as lib from "./lib.mjs";

const [binary, receiver, site] = process.argv.slice(2).map((p) => path.resolve(p));
const { K, T, script, type } = lib;

const kApplication = [
  K("ArrowDown"), K("Enter"),
  T("Zé Cool"), K("Enter"), T("QUENTAPHiR"), K("Escape"), T("Y"),
  T("Amiga 500"), K("Escape"), T("Y"),
  K("Enter"), K("ArrowUp"), K("Enter"),
];

const { check, finish } = lib.checks();
const server = await lib.serve(site);
const origin = new URL(server.url).origin;
const browser = await lib.launch();
const records = fs.mkdtempSync(path.join(os.tmpdir(), "qph-receive-"));

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// The receiver on a free port, once it answers.
async function startReceiver(...args) {
  const port = await freePort();
  const child = spawn(receiver, ["--records", records, "--listen", `127.0.0.1:${port}`, "--origin", origin, ...args],
                      { stdio: ["ignore", "ignore", "inherit"] });
  const url = `http://127.0.0.1:${port}/apply/record`;
  for (let i = 0; i < 100; i++) {
    if (await fetch(url).then(() => true, () => false)) return { url, stop: () => child.kill("SIGTERM") };
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill();
  throw new Error("the receiver did not start");
}

// An application typed in a fresh page that sends to `url`; the words the
// page says once it is done.
async function apply(url) {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForFunction(() => window.qph && qph.stats.readyMs !== null);
  await page.evaluate((u) => (document.getElementById("qph").dataset.submitUrl = u), url);
  await page.click("#qph-start");
  await page.waitForFunction(() => qph.stats.firstFrameMs !== null);
  await type(page, kApplication);
  await page.waitForFunction(() => /^(sent|not sent|The group)/.test(document.getElementById("qph-sent").textContent));
  return page;
}

const sendAgain = (page) => page.isVisible("#qph-send");
const said = (page) => page.textContent("#qph-sent");

try {
  const { url, stop } = await startReceiver("--per-hour", "1");
  await check("the page's record lands in the records directory byte for byte, and the page names it", async () => {
    const page = await apply(url);
    const words = await said(page);
    const name = /^sent: the group received it as (APPLIED-WEB-\d{8}-\d{6}\.QPH)$/.exec(words)?.[1];
    assert.ok(name, `the page said "${words}"`);
    assert.deepEqual(fs.readdirSync(records), [name]);
    const record = fs.readFileSync(path.join(records, name));
    const { run } = lib.headlessWithStampOf(binary, script(kApplication), record);
    assert.equal(record.toString("hex"), run.record.toString("hex"));
    assert.equal(await sendAgain(page), false);
    assert.equal(await page.evaluate(() => qph.stats.recordKept()), false, "handed over");
    await page.close();
  });

  await check("past the receiver's rate: its reason, and Send again", async () => {
    const page = await apply(url);
    assert.match(await said(page), /^not sent: the server answered 429 .*: too many records from this address in the last hour$/);
    assert.equal(await sendAgain(page), true);
    assert.equal(await page.evaluate(() => qph.stats.recordKept()), true, "kept until it is sent");
    assert.equal(fs.readdirSync(records).length, 1, "nothing more stored");
    await page.close();
  });
  stop();

  await check("a page of another origin is refused by CORS, and nothing is stored", async () => {
    const other = await startReceiver("--origin", "http://elsewhere.example");
    try {
      const page = await apply(other.url);
      // The browser keeps a refused preflight's answer from the page.
      assert.equal(await said(page), "The group's server could not be reached");
      assert.equal(fs.readdirSync(records).length, 1);
      await page.close();
    } finally {
      other.stop();
    }
  });

  for (const [status, again] of [[400, false], [413, false], [403, false], [429, true], [503, true], [500, true]]) {
    await check(`a refusal of ${status}: Send again ${again ? "offered" : "not offered, the download asked for"}`, async () => {
      server.submitStatus = status;
      const page = await apply(new URL("submit", server.url).href);
      const words = await said(page);
      assert.match(words, new RegExp(`^not sent: the server answered ${status}`));
      assert.equal(words.endsWith("; download it instead"), !again, words);
      assert.equal(await sendAgain(page), again);
      assert.equal(await page.isVisible("#qph-download"), true);
      await page.close();
    });
  }
} finally {
  fs.rmSync(records, { recursive: true, force: true });
  await browser.close();
  await server.close();
}
finish();
