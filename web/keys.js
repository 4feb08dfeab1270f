// Keys for the program. They come into one hidden text field over the
// picture, which holds the focus while the application has the keys: a
// keyboard's keydowns, and text from a phone's keyboard, a paste, an input
// method, dictation or an emoji picker through the field's input events.
// The program itself says which keydowns are its own; the others (Shift+Tab
// out of the field, Ctrl+V, F5...) stay the browser's. Until the machine
// runs, keys are kept in order.
const encoder = new TextEncoder();
const kPartBytes = 120; // of a text, what the program's key buffer takes at once

export function makeKeys({ page, input, touch, stats, start }) {
  let program = null;  // the loaded program
  let running = false; // the machine is on and takes keys
  const early = [];    // keys from before, in order

  function putStrings(strings) {
    let at = program._qph_key_buffer();
    for (const s of strings) {
      const bytes = encoder.encode(s).subarray(0, kPartBytes);
      program.HEAPU8.set(bytes, at);
      program.HEAPU8[at + bytes.length] = 0;
      at += bytes.length + 1;
    }
  }
  function wake() {
    // A program asleep until a key is woken at once.
    if (page.wake) page.wake();
  }
  function send(k) {
    if (!running) {
      early.push(k);
      return;
    }
    if (k.text !== undefined) {
      // The key buffer takes so much at a time: a long paste goes in parts.
      for (const part of textParts(k.text)) {
        putStrings([part]);
        program._qph_text();
      }
    } else {
      putStrings([k.code, k.key]);
      program._qph_key(k.flags);
    }
    wake();
  }
  // `text` in whole characters of at most kPartBytes bytes of UTF-8 each.
  function textParts(text) {
    const parts = [""];
    let size = 0;
    for (const c of text) {
      const n = encoder.encode(c).length;
      if (size + n > kPartBytes) {
        parts.push("");
        size = 0;
      }
      parts[parts.length - 1] += c;
      size += n;
    }
    return parts;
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
    // Only in the application's field, or where nothing else has the focus
    // before the start: a key on the page's buttons is theirs.
    const here = document.activeElement;
    if (here !== input && here !== document.body && here !== null) return;
    const k = { code: e.code, key: e.key, flags: flags(e) };
    // Tab from nowhere (a click on the page's margin) comes to the picture
    // first; the program has Tab only while the picture has the focus.
    if (here !== input && e.key === "Tab" && k.flags === 0) {
      e.preventDefault();
      start();
      focus();
      return;
    }
    if (program ? !isProgramKey(k) : e.ctrlKey || e.metaKey || e.altKey || (e.key === "Tab" && e.shiftKey)) return;
    // A key starts the program as a click does, and is its first key.
    e.preventDefault();
    start();
    send(k);
  });

  // The field keeps two characters, so that a Backspace has something to
  // take away on keyboards that send only the change of the field's text.
  // `typed` is what the field holds past them that has gone to the program:
  // a phone's word while it is being composed goes in as it grows.
  const kKept = "  ";
  let typed = "";
  function resetInput() {
    input.value = kKept;
    input.setSelectionRange(kKept.length, kKept.length);
    typed = "";
  }
  const named = (code) => ({ code, key: code, flags: 0 });
  // The field's text now against what went in: Backspaces for what went,
  // the rest as text.
  function typeChange(now) {
    let same = 0;
    const before = [...typed], after = [...now];
    while (same < before.length && same < after.length && before[same] === after[same]) ++same;
    for (let i = same; i < before.length; ++i) send(named("Backspace"));
    if (same < after.length) send({ text: after.slice(same).join("") });
    typed = now;
  }
  input.addEventListener("beforeinput", (e) => {
    if (!e.cancelable || e.isComposing) return;
    if (e.inputType === "insertText" || e.inputType === "insertReplacementText") {
      if (e.data) send({ text: e.data });
    } else if (e.inputType === "deleteContentBackward") {
      send(named("Backspace"));
    } else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") {
      send(named("Enter"));
    } else {
      return; // a paste, a drop: read from the field below
    }
    e.preventDefault();
  });
  input.addEventListener("input", (e) => {
    const value = input.value;
    // A desktop's input method shows its own composition; a phone's
    // keyboard composes in the field, so the word shows as it is typed.
    if (e.isComposing && !touch) return;
    if (value.startsWith(kKept)) {
      typeChange(value.slice(kKept.length));
    } else {
      for (let i = value.length; i < kKept.length + [...typed].length; ++i) send(named("Backspace"));
      typed = "";
    }
    if (!e.isComposing) resetInput();
  });
  input.addEventListener("compositionend", () => setTimeout(() => input.dispatchEvent(new Event("input")), 0));
  resetInput();

  function focus() {
    input.focus({ preventScroll: true });
    resetInput();
  }
  // Outside the program's fields a desktop's field is read-only: its keys
  // still come, and no caret blinks in it, which would cost the browser a
  // repaint twice a second for nothing. A phone keeps its keyboard up.
  function typing(on) {
    input.readOnly = !on && !touch;
  }
  typing(false);

  return {
    send,
    focus,
    typing,
    // The program has loaded: it answers which keys are its own.
    loaded(p) {
      program = p;
    },
    // The machine is on and waits: from now on keys go straight to it;
    // `replay`, the bytes of a run begun before a reload, go first.
    running(replay) {
      running = true;
      for (const b of replay) program._qph_replay(b);
      if (replay.length) wake();
      for (const k of early.splice(0)) send(k);
    },
    // Bytes in the keyboard buffer that the program has not taken yet.
    waiting: () => (program ? program._qph_keys_waiting() : early.length),
  };
}
