// The keys a phone's keyboard lacks, in a bar always above it: on touch
// screens, or as the page's data-key-bar says ("always", "never").
export function makeKeyBar({ bar, setting, touch, keys }) {
  bar.hidden = !(setting === "always" || (setting !== "never" && touch));
  for (const b of bar.querySelectorAll("button")) {
    // The field keeps the focus, so that the phone's keyboard stays up.
    b.addEventListener("pointerdown", (e) => e.preventDefault());
    b.addEventListener("click", () => {
      keys.send({ code: b.dataset.code, key: b.dataset.code, flags: 0 });
    });
  }
}
