// The PC speaker: a square wave of 904 Hz for a third of a second. Between
// beeps there is no sound at all: an audio context costs the browser CPU
// all the time, silent or not (in Firefox suspended too, and where it has
// no sound device, for ever), so each beep makes one and closes it once the
// beep has played, or a little after it should have. A browser gives a page
// sound from a key or a tap on it, and a key or a tap is what rings the
// bell, so each one is made with the page's leave to sound.
const kCloseAfterMs = 1500; // at the latest: the beep and a tail

export function makeSound(stats) {
  const Context = window.AudioContext || window.webkitAudioContext;
  let audio = null;
  let playing = 0;
  let closer = 0;
  function close() {
    clearTimeout(closer);
    if (audio) audio.close().catch(() => {});
    audio = null;
    playing = 0;
  }
  return {
    bell() {
      ++stats.bells;
      if (!Context) return;
      const context = audio || (audio = new Context());
      ++playing;
      clearTimeout(closer);
      closer = setTimeout(close, kCloseAfterMs);
      context.resume().then(() => {
        if (context !== audio) return;
        const tone = context.createOscillator();
        const level = context.createGain();
        tone.type = "square";
        tone.frequency.value = 904;
        level.gain.value = 0.1;
        tone.connect(level).connect(context.destination);
        tone.onended = () => {
          if (context === audio && --playing === 0) close();
        };
        tone.start();
        tone.stop(context.currentTime + 1 / 3);
      }, close);
    },
  };
}
