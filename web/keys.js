// Keys for the program: a keyboard's keydowns, a phone's keyboard through a
// hidden text field, and the keys of the bar. Until the machine runs they are
// kept in order; the program itself says which keydowns are its own.
const encoder = new TextEncoder();

export function makeKeys({ page, input, canvas, touch, stats, start }) {
  let program = null;  // the loaded program
  let running = false; // the machine is on and takes keys
  const early = [];    // keys from before, in order

  function putStrings(strings) {
    let at = program._qph_key_buffer();
    for (const s of strings) {
      const bytes = encoder.encode(s).subarray(0, 120);
      program.HEAPU8.set(bytes, at);
      program.HEAPU8[at + bytes.length] = 0;
      at += bytes.length + 1;
    }
  }
  function send(k) {
    if (!running) {
      early.push(k);
      return;
    }
    if (k.text !== undefined) {
      putStrings([k.text]);
      program._qph_text();
    } else {
      putStrings([k.code, k.key]);
      program._qph_key(k.flags);
    }
    // A program asleep until a key is woken at once.
    if (page.wake) page.wake();
  }
  // Whether a key would be the program's: asked of the program itself.
  function isProgramKey(k) {
    putStrings([k.code, k.key]);
    return program._qph_key_is_program(k.flags) !== 0;
  }
  function flags(e) {
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0) | (altGraph ? 16 : 0);
  }

  document.addEventListener("keydown", (e) => {
    // Keys of an input method, and a phone's letters ("Unidentified"),
    // come as text through the input events below.
    if (e.isComposing || e.keyCode === 229 || stats.ended !== null) return;
    const k = { code: e.code, key: e.key, flags: flags(e) };
    if (program ? !isProgramKey(k) : e.ctrlKey || e.metaKey || e.altKey) return;
    // A key starts the program as a click does, and is its first key.
    e.preventDefault();
    start();
    send(k);
  });

  // The hidden text field that brings up a phone's keyboard. It keeps two
  // characters, so that a Backspace has something to take away on keyboards
  // that send only the change of the field's text.
  const kKept = "  ";
  function resetInput() {
    input.value = kKept;
    input.setSelectionRange(kKept.length, kKept.length);
  }
  const named = (code) => ({ code, key: code, flags: 0 });
  input.addEventListener("beforeinput", (e) => {
    if (!e.cancelable || e.isComposing) return;
    if (e.inputType === "insertText" || e.inputType === "insertReplacementText") {
      if (e.data) send({ text: e.data });
    } else if (e.inputType === "deleteContentBackward") {
      send(named("Backspace"));
    } else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") {
      send(named("Enter"));
    } else {
      return;
    }
    e.preventDefault();
  });
  input.addEventListener("input", (e) => {
    if (e.isComposing) return;
    const value = input.value;
    if (value.startsWith(kKept)) {
      if (value.length > kKept.length) send({ text: value.slice(kKept.length) });
    } else {
      for (let i = value.length; i < kKept.length; ++i) send(named("Backspace"));
    }
    resetInput();
  });
  input.addEventListener("compositionend", () => setTimeout(() => input.dispatchEvent(new Event("input")), 0));
  resetInput();

  // Where the keys go: the hidden field on a phone (its keyboard comes up),
  // the canvas elsewhere.
  function focus() {
    if (touch) {
      input.focus({ preventScroll: true });
      resetInput();
    } else {
      canvas.focus({ preventScroll: true });
    }
  }

  return {
    send,
    focus,
    // The program has loaded: it answers which keys are its own.
    loaded(p) {
      program = p;
    },
    // The machine is on and waits: from now on keys go straight to it.
    running() {
      running = true;
      for (const k of early.splice(0)) send(k);
    },
    // Bytes in the keyboard buffer that the program has not taken yet.
    waiting: () => (program ? program._qph_keys_waiting() : early.length),
  };
}
