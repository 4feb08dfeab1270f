// What a screen reader says: the program's state as the host reads it from
// the screen (frontends/web/announce.cpp), in a live region. Messages of one
// moment (the exit screen's words, then the record's next step) go in
// together, in order, one a line: a region written twice in one task is
// read only as it stands at the end. A message the same as the one before
// is told again all the same. Beside it, the screen's words a row each, for
// the reader to go through again at will.
export function makeScreenReader(region, rows, stats) {
  let flip = false;
  let waiting = [];
  function flush() {
    const text = waiting.join("\n");
    waiting = [];
    flip = !flip;
    region.textContent = flip ? text : text + "\u00a0";
  }
  return {
    say(text) {
      stats.said.push(text);
      waiting.push(text);
      if (waiting.length === 1) queueMicrotask(flush);
    },
    // The screen's rows, one a line.
    screen(text) {
      const lines = text ? text.split("\n") : [];
      rows.replaceChildren(...lines.map((line) => {
        const p = document.createElement("p");
        p.textContent = line;
        return p;
      }));
    },
  };
}
