// The record once the program has ended: offered for download and shown to
// copy; where the page names a URL, sent there, within a time limit and in
// plain words, naming the file the group keeps it as, with "Send again" when
// it did not arrive or a refusal may pass later. A finished record is
// kept in the browser until it has been sent or downloaded, so that a tab
// closed or reloaded before then still offers it.
const kKept = "qphapply.record";

function toText(bytes) {
  let s = "";
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}
function fromText(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

// The record kept from an earlier run: [bytes, text], or null.
export function keptRecord() {
  try {
    const kept = JSON.parse(localStorage.getItem(kKept));
    return kept ? [fromText(kept.bytes), kept.text] : null;
  } catch {
    return null;
  }
}

// Offers `record` (its bytes) and `text` (as UTF-8) in place of any offered before.
export function offerRecord(parts, record, text, { submitUrl, submitSeconds, stats }) {
  const { box, download, show, shownBox, shown, close, send, sent, where, say } = parts;
  let handedOver = false;
  try {
    localStorage.setItem(kKept, JSON.stringify({ bytes: toText(record), text }));
  } catch {}
  const done = () => {
    handedOver = true;
    try {
      localStorage.removeItem(kKept);
    } catch {}
  };
  stats.recordKept = () => !handedOver;
  box.hidden = false;
  where.textContent = submitUrl
    ? "Your application goes to the group's server; you can also download it."
    : "Your application is in APPLIED.QPH: download it and upload it to one of the QUENTAPHiR boards.";
  download.onclick = () => {
    // An untyped Blob: typed as binary, iOS shows it instead of saving it.
    const url = URL.createObjectURL(new Blob([record]));
    const a = document.createElement("a");
    a.href = url;
    a.download = "APPLIED.QPH";
    a.rel = "noopener";
    document.body.appendChild(a);
    a.click();
    a.remove();
    done();
    // Taken away only once the download has surely begun.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  };
  show.onclick = () => {
    shown.value = text;
    shownBox.hidden = false;
    shown.focus();
    shown.select();
  };
  close.onclick = () => {
    shownBox.hidden = true;
    show.focus();
  };
  if (!submitUrl) return;

  // A refusal that sending again may get past: a timeout, too many records
  // from this address for now, the server's own trouble. Any other (not a
  // record, too large, not from this page) would be refused again.
  function mayPassLater(status) {
    return status === 408 || status === 429 || status >= 500;
  }
  function tell(words) {
    sent.textContent = words;
    say(words);
  }
  async function submit() {
    send.hidden = true;
    tell("sending\u2026");
    const limit = new AbortController();
    const timer = setTimeout(() => limit.abort(), submitSeconds * 1000);
    try {
      const answer = await fetch(submitUrl, { method: "POST", body: record, signal: limit.signal,
                                               headers: { "Content-Type": "application/octet-stream" } });
      // qphapply-receive answers in JSON: the record's name once stored,
      // or the reason it was refused.
      const said = await answer.json().catch(() => ({}));
      if (answer.ok) {
        done();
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
    send.hidden = false;
  }
  send.onclick = submit;
  submit();
}
