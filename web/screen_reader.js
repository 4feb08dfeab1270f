// What a screen reader says: the program's state as the host reads it from
// the screen (frontends/web/announce.cpp), one message at a time in a live
// region. A message the same as the one before is told again all the same.
export function makeScreenReader(region, stats) {
  let flip = false;
  return {
    say(text) {
      flip = !flip;
      region.textContent = flip ? text : text + "\u00a0";
      stats.said.push(text);
    },
  };
}
