// The PC speaker: a square wave of 904 Hz for a third of a second. Browsers
// give a page sound only from a click, a tap or a key on it.
export function makeSound(stats) {
  let audio = null;
  return {
    unlock() {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!audio && Context) {
        audio = new Context();
        // iOS unlocks the sound only for one played during the gesture.
        const silence = audio.createBufferSource();
        silence.buffer = audio.createBuffer(1, 1, 22050);
        silence.connect(audio.destination);
        silence.start();
      }
      if (audio && audio.state === "suspended") audio.resume();
    },
    bell() {
      ++stats.bells;
      if (!audio || audio.state !== "running") return;
      const tone = audio.createOscillator();
      const level = audio.createGain();
      tone.type = "square";
      tone.frequency.value = 904;
      level.gain.value = 0.1;
      tone.connect(level).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 1 / 3);
    },
  };
}
