// The page's whole area is the application's, and it never scrolls: the
// picture takes the room there is at 4:3, at a whole multiple of 720x540
// device pixels where one comes near it, else the largest that fits; the
// bar goes under the picture or beside it, whichever leaves it larger; the
// bar of keys stays just above a phone's keyboard.
const kSideWidth = 160;   // the bar beside the picture, in CSS pixels (10em)
const kNearWhole = 0.9;   // a whole multiple at least this share of the largest size is taken

// The picture's size in device pixels for an area of that many.
export function pictureSize(width, height) {
  const largest = Math.min(width / 720, height / 540);
  const whole = Math.floor(largest);
  const scale = whole >= 1 && whole >= kNearWhole * largest ? whole : largest;
  return [720 * scale, 540 * scale];
}

export function makeLayout({ root, screen, canvas, bar, keyBar }) {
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
    const under = Math.min(width / 720, Math.max(height - barBelow, 0) / 540);
    const beside = Math.min(Math.max(width - kSideWidth, 0) / 720, height / 540);
    root.classList.toggle("qph-side", beside > under);
    const [w, h] = pictureSize(screen.clientWidth * ratio, screen.clientHeight * ratio);
    canvas.style.width = w / ratio + "px";
    canvas.style.height = h / ratio + "px";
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
  return { update };
}
