// The PC speaker: a square wave of 904 Hz for a third of a second. Browsers
// give a page sound only from a click, a tap or a key on it; the sound is
// made then, and kept asleep while no tone plays (a running audio context
// costs the browser CPU all the time, silent or not).
export function makeSound(stats) {
  let audio = null;
  let playing = 0;
  function rest() {
    if (playing === 0 && audio.state === "running") audio.suspend().catch(() => {});
  }
  return {
    unlock() {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (audio || !Context) return;
      audio = new Context();
      // iOS unlocks the sound only for one played during the gesture.
      const silence = audio.createBufferSource();
      silence.buffer = audio.createBuffer(1, 1, 22050);
      silence.connect(audio.destination);
      silence.onended = rest;
      silence.start();
    },
    bell() {
      ++stats.bells;
      if (!audio) return;
      ++playing;
      audio.resume().then(() => {
        const tone = audio.createOscillator();
        const level = audio.createGain();
        tone.type = "square";
        tone.frequency.value = 904;
        level.gain.value = 0.1;
        tone.connect(level).connect(audio.destination);
        tone.onended = () => {
          --playing;
          rest();
        };
        tone.start();
        tone.stop(audio.currentTime + 1 / 3);
      }, () => --playing);
    },
  };
}
