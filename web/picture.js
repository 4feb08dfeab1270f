// The picture: the frames the program posts, put on the canvas at the
// display's next refresh, only the rows that changed.
export function makePicture(canvas, stats) {
  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(720, 400);
  let latest = null; // the program's picture, shown at the next refresh
  let top = 400, bottom = 0; // the rows changed since the last refresh
  let refreshAsked = false;

  function refresh() {
    refreshAsked = false;
    if (!latest || top >= bottom) return;
    const row = 720 * 4;
    image.data.set(latest.subarray(top * row, bottom * row), top * row);
    context.putImageData(image, 0, 0, 0, top, 720, bottom - top);
    latest = null;
    top = 400;
    bottom = 0;
    const now = performance.now();
    if (stats.firstFrameMs === null) stats.firstFrameMs = now;
    if (stats.keep) stats.shown.push(now);
  }

  return {
    // `rgba`: the whole picture; rows [first, end) changed; `aheadMs`: how
    // far its time is ahead of the page's clock.
    frame(rgba, aheadMs, first, end) {
      latest = rgba;
      top = Math.min(top, first);
      bottom = Math.max(bottom, end);
      if (stats.keep) stats.posted.push([performance.now(), aheadMs]);
      if (!refreshAsked) {
        refreshAsked = true;
        requestAnimationFrame(refresh);
      }
    },
  };
}
