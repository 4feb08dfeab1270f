// The record, APPLIED.QPH, as the program writes it: from its first page on
// it is kept in the browser (a reload or a closed tab keeps it) and offered
// for download and shown to copy; once every page is in, the page's next
// step is told, and where the page names a URL the record is sent there,
// within a time limit and in plain words, with "Send again" when it did not
// arrive or a refusal may pass later. It stays kept until the whole record
// has been sent or downloaded, and is offered again on the next visit until
// then.
const kKept = "qphapply.record";

function toText(bytes) {
  let s = "";
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}
function fromText(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

// The record kept from an earlier run: { bytes, text, whole }, or null.
export function keptRecord() {
  try {
    const kept = JSON.parse(localStorage.getItem(kKept));
    return kept ? { bytes: fromText(kept.bytes), text: kept.text, whole: kept.whole !== false } : null;
  } catch {
    return null;
  }
}

// A refusal that sending again may get past: a timeout, too many records
// from this address for now, the server's own trouble. Any other (not a
// record, too large, not from this page) would be refused again.
function mayPassLater(status) {
  return status === 408 || status === 429 || status >= 500;
}

// Sends the record's bytes to `submitUrl` in a POST within `submitSeconds`,
// and says how it went through `tell`, naming the file the group keeps it
// as; `delivered` once the server has taken it, `offerAgain` where sending
// again may help.
export async function sendRecord(bytes, { submitUrl, submitSeconds }, { tell, delivered, offerAgain }) {
  tell("sending\u2026");
  const limit = new AbortController();
  const timer = setTimeout(() => limit.abort(), submitSeconds * 1000);
  try {
    const answer = await fetch(submitUrl, { method: "POST", body: bytes, signal: limit.signal,
                                             headers: { "Content-Type": "application/octet-stream" } });
    // qphapply-receive answers in JSON: the record's name once stored, or
    // the reason it was refused.
    const said = await answer.json().catch(() => ({}));
    if (answer.ok) {
      delivered();
      tell(typeof said.record === "string" ? `sent: the group received it as ${said.record}` : "sent");
      return;
    }
    const reason = typeof said.error === "string" ? `: ${said.error}` : "";
    tell(`not sent: the server answered ${`${answer.status} ${answer.statusText}`.trim()}${reason}` +
         (mayPassLater(answer.status) ? "" : "; download it instead"));
    if (!mayPassLater(answer.status)) return;
  } catch {
    // No answer in time, or none at all: the browser's own words say little.
    tell("The group's server could not be reached");
  } finally {
    clearTimeout(timer);
  }
  offerAgain();
}

// The page's part of the record: `parts` are its elements, `settings` gives
// the page's { submitUrl, submitSeconds } as they stand, `say` tells the
// screen reader.
export function makeRecord(parts, { settings, say }) {
  const { box, download, show, shownBox, shown, close, send, sent, where } = parts;
  let record = null;      // { bytes, text, whole }
  let handedOver = true;  // sent or downloaded whole, or none yet

  function keep() {
    try {
      if (handedOver) localStorage.removeItem(kKept);
      else localStorage.setItem(kKept, JSON.stringify({ bytes: toText(record.bytes), text: record.text, whole: record.whole }));
    } catch {}
  }
  function handOver() {
    if (!record.whole) return;
    handedOver = true;
    keep();
  }
  // What the page does next with the record, in words.
  function nextStep(before) {
    if (!record.whole)
      return before ? "The first page of an application begun here before is kept in APPLIED.QPH; the application was not finished."
                    : "Page 1 of your application is in APPLIED.QPH, kept in this browser.";
    if (before) return "An application finished here before was not sent or downloaded yet: it is in APPLIED.QPH.";
    return settings().submitUrl ? "Your application goes to the group's server; you can also download it."
                     : "Your application is in APPLIED.QPH: download it and upload it to one of the QUENTAPHiR boards.";
  }

  download.onclick = () => {
    // An untyped Blob: typed as binary, iOS shows it instead of saving it.
    const url = URL.createObjectURL(new Blob([record.bytes]));
    const a = document.createElement("a");
    a.href = url;
    a.download = "APPLIED.QPH";
    a.rel = "noopener";
    document.body.appendChild(a);
    a.click();
    a.remove();
    handOver();
    // Taken away only once the download has surely begun.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  };
  show.onclick = () => {
    shown.value = record.text;
    shownBox.hidden = false;
    shown.focus();
    shown.select();
  };
  close.onclick = () => {
    shownBox.hidden = true;
    show.focus();
  };
  function tell(words) {
    sent.textContent = words;
    say(words);
  }
  function submit() {
    send.hidden = true;
    sendRecord(record.bytes, settings(), { tell, delivered: handOver, offerAgain: () => (send.hidden = false) });
  }
  send.onclick = submit;

  return {
    // The record as it now stands, in place of any offered before; `before`:
    // kept from an earlier visit. Its next step is told (and returned); a
    // whole record goes to the group's server where the page names one.
    offer(bytes, text, whole, { before = false } = {}) {
      record = { bytes, text, whole };
      handedOver = false;
      keep();
      box.hidden = false;
      send.hidden = true;
      sent.textContent = "";
      where.textContent = nextStep(before);
      if (!before) say(where.textContent);
      if (whole && settings().submitUrl) submit();
      return where.textContent;
    },
    // Whether a record is kept that has not been sent or downloaded whole.
    pending: () => record !== null && !handedOver,
    whole: () => record !== null && record.whole,
    // The record's controls take the focus.
    focus: () => download.focus(),
  };
}
