// The screen's text, row by row, in an element that screen readers follow.
export function makeScreenReader(element) {
  const rows = [];
  for (let i = 0; i < 25; ++i) rows.push(element.appendChild(document.createElement("div")));
  return {
    text(text) {
      const lines = text.split("\n");
      for (let i = 0; i < rows.length; ++i) {
        const line = (lines[i] || "").replace(/\s+$/, "");
        if (rows[i].textContent !== line) rows[i].textContent = line;
      }
    },
  };
}
