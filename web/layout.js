// The picture's size: 4:3, at a whole multiple of 720x540 device pixels on
// a desktop where it fits; on a phone or tablet as large as the screen
// allows. The bar of keys stays just above a phone's keyboard.
export function makeLayout({ screen, canvas, keyBar, touch }) {
  const viewport = window.visualViewport;
  function update() {
    const ratio = window.devicePixelRatio || 1;
    const filled = document.fullscreenElement === screen || screen.classList.contains("qph-filled");
    const barHeight = keyBar.hidden ? 0 : keyBar.offsetHeight;
    const cssWidth = filled ? (viewport ? viewport.width : window.innerWidth) : screen.clientWidth;
    const cssHeight = (viewport ? viewport.height : window.innerHeight) - barHeight;
    const width = cssWidth * ratio;
    const height = Math.max(cssHeight, 0) * ratio;
    const k = Math.floor(Math.min(width / 720, height / 540));
    let w, h;
    if (k >= 1 && !touch) {
      w = 720 * k;
      h = 540 * k;
    } else if (width * 3 <= height * 4) {
      w = width;
      h = (width * 3) / 4;
    } else {
      h = height;
      w = (height * 4) / 3;
    }
    canvas.style.width = w / ratio + "px";
    canvas.style.height = h / ratio + "px";
    // The page leaves room for the bar under the rest.
    if (!keyBar.hidden) document.body.style.paddingBottom = keyBar.offsetHeight + "px";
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
