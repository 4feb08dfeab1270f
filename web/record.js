// The record at the end: a download, its text to show and copy, and, where
// the page names a URL, the record sent there.
export function offerRecord({ box, download, show, shown, sent, submitUrl }, record, text) {
  box.hidden = false;
  download.addEventListener("click", () => {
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
  show.addEventListener("click", () => {
    shown.value = text;
    shown.hidden = !shown.hidden;
    if (!shown.hidden) {
      shown.focus();
      shown.select();
    }
  });
  if (!submitUrl) return;
  sent.textContent = "sending\u2026";
  fetch(submitUrl, { method: "POST", body: record, headers: { "Content-Type": "application/octet-stream" } })
    .then((answer) => {
      sent.textContent = answer.ok ? "sent" : "not sent: the server answered " + answer.status + " " + answer.statusText;
    })
    .catch((error) => {
      sent.textContent = "not sent: " + error.message;
    });
}
