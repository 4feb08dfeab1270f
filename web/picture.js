// The picture: the frames the program posts, put on the canvas at the
// display's next refresh, only the rows that changed. The canvas has a
// device pixel for each of the screen's (layout.js sets its size), and the
// program scales the picture to it sharply (toolkit/picture/sharp_scale.h).
export function makePicture(canvas, stats) {
  const shown = canvas.getContext("2d", { alpha: false });
  // The program's 720x400 picture as it came, for the tests.
  const source = new ImageData(720, 400);
  let program = null;
  let scaled = 0; // where in the program's memory its scaled picture is
  let top = Infinity, bottom = 0; // the canvas' rows changed since the last refresh
  let refreshAsked = false;

  function refresh() {
    refreshAsked = false;
    if (top >= bottom) return;
    // Straight from the program's memory, as it stands now: a later frame
    // than the one that asked for the refresh is only more up to date.
    const { width, height } = canvas;
    const image = new ImageData(new Uint8ClampedArray(program.HEAPU8.buffer, scaled, width * height * 4), width, height);
    shown.putImageData(image, 0, 0, 0, top, width, bottom - top);
    top = Infinity;
    bottom = 0;
    const now = performance.now();
    if (stats.firstFrameMs === null) stats.firstFrameMs = now;
    if (stats.keep) stats.shown.push(now);
  }

  return {
    source,
    // `rgba`: the whole 720x400 picture, rows [first, end) changed;
    // `scaledPicture`: the picture at `width` x `height`, rows [scaledFirst,
    // scaledEnd) changed; `aheadMs`: how far its time is ahead of the
    // page's clock. Both are views of the program's memory.
    frame(rgba, aheadMs, first, end, scaledPicture, width, height, scaledFirst, scaledEnd) {
      const row = 720 * 4;
      source.data.set(rgba.subarray(first * row, end * row), first * row);
      if (stats.keep) stats.posted.push([performance.now(), aheadMs]);
      // A frame for a size the canvas no longer has: the next one comes.
      if (width !== canvas.width || height !== canvas.height) return;
      scaled = scaledPicture.byteOffset;
      top = Math.min(top, scaledFirst);
      bottom = Math.max(bottom, scaledEnd);
      if (!refreshAsked) {
        refreshAsked = true;
        requestAnimationFrame(refresh);
      }
    },
    // The program draws from now on; it is told the canvas' size.
    attach(p) {
      program = p;
      program._qph_picture_size(canvas.width, canvas.height);
    },
    // The canvas is `w` x `h` device pixels from now on.
    resize(w, h) {
      if (w === canvas.width && h === canvas.height) return;
      canvas.width = w;
      canvas.height = h;
      top = Infinity;
      bottom = 0;
      if (program) program._qph_picture_size(w, h);
    },
  };
}
