// The page's whole area is the application's, and it never scrolls: the
// picture takes the room there is, in device pixels, and the bar goes under
// the picture or beside it, whichever leaves the picture larger; the bar of
// keys stays just above a phone's keyboard. The picture is 4:3: at a whole
// multiple of 720x540 where one comes near the room there is, else the
// largest that fits, scaled sharply by the program. Where 4:3 at 720 dots
// across does not fit but 720x400 does, it keeps every dot and gives up
// some of its height instead: never less than one device pixel a dot where
// the screen has room for them.
const kSideWidth = 160;   // the bar beside the picture, in CSS pixels (10em)
const kNearWhole = 0.9;   // a whole multiple at least this share of the largest size is taken

// The picture's size in device pixels for an area of that many.
export function pictureSize(width, height) {
  const largest = Math.min(width / 720, height / 540);
  const whole = Math.floor(largest);
  if (whole >= 1 && whole >= kNearWhole * largest) return [720 * whole, 540 * whole];
  if (largest < 1 && width >= 720 && height >= 400) return [720, Math.floor(height)];
  return [Math.floor(720 * largest), Math.floor(540 * largest)];
}

// The fewest device pixels that are a whole number of CSS pixels: 1 at a
// pixel ratio of 1, 2 at 2, 3 at 1.5 or 3, 5 at 1.25.
function wholeUnit(ratio) {
  for (let n = 1; n <= 32; ++n) if (Math.abs(n / ratio - Math.round(n / ratio)) < 1e-6) return n;
  return 1;
}

export function makeLayout({ root, screen, canvas, bar, keyBar, picture }) {
  const viewport = window.visualViewport;
  let barBelow = 44; // the bar's height under the picture, as last seen there

  function update() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === root;
    const keysHeight = keyBar.hidden ? 0 : keyBar.offsetHeight;
    // The visible part of the window, less the bar of keys.
    root.style.height = full ? "" : (viewport ? viewport.height : window.innerHeight) + "px";
    root.style.paddingBottom = keysHeight + "px";
    const width = root.clientWidth;
    const height = root.clientHeight - keysHeight;
    if (!root.classList.contains("qph-side")) barBelow = bar.offsetHeight;
    const area = ([w, h]) => w * h;
    const under = pictureSize(width * ratio, Math.max(height - barBelow, 0) * ratio);
    const beside = pictureSize(Math.max(width - kSideWidth, 0) * ratio, height * ratio);
    root.classList.toggle("qph-side", area(beside) > area(under));
    // The room the picture has now, and its size and place in whole device
    // pixels that are whole CSS pixels too: a browser may put an element
    // on whole CSS pixels, and would then stretch the canvas by a pixel.
    const room = screen.getBoundingClientRect();
    const unit = wholeUnit(ratio);
    const snap = (v) => Math.floor(v / unit) * unit;
    const [w, h] = pictureSize(Math.floor(room.width * ratio), Math.floor(room.height * ratio)).map((v) => Math.max(snap(v), unit));
    const left = snap(Math.round(room.left * ratio + (room.width * ratio - w) / 2)) / ratio - room.left;
    const top = snap(Math.round(room.top * ratio + (room.height * ratio - h) / 2)) / ratio - room.top;
    Object.assign(canvas.style, { width: w / ratio + "px", height: h / ratio + "px", left: left + "px", top: top + "px" });
    picture.resize(w, h);
    if (viewport && !keyBar.hidden) {
      const below = window.innerHeight - viewport.height - viewport.offsetTop;
      keyBar.style.transform = below > 0 ? `translateY(${-below}px)` : "";
    }
  }
  window.addEventListener("resize", update);
  if (viewport) {
    viewport.addEventListener("resize", update);
    viewport.addEventListener("scroll", update);
  }
  document.addEventListener("fullscreenchange", update);
  // A move to a screen of another pixel ratio (or a zoom) is no resize.
  (function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener("change", () => {
      update();
      watchRatio();
    }, { once: true });
  })();
  return { update };
}
