"use strict";
// The page's side of the calculator: every edit and every Enter goes to the
// core (torvil.wasm, through torvil.js), and what the core returns is
// written back; nothing is calculated or checked here.
(() => {
  const load = window.torvilLoad;
  const root = document.documentElement;
  const byId = (id) => document.getElementById(id);
  // The core's fields, by its numbers.
  const FIELDS = ["Text1", "Text2", "Text3", "Text5", "Text6", "Text7", "Text8", "Text10",
                  "Text11", "Text12"].map(byId);
  const editable = FIELDS.filter((field) => !field.readOnly);
  const form = byId("window");
  const enterButton = byId("Command1");
  const notices = [byId("Label1"), byId("Label3")];
  const status = byId("status");
  const failure = byId("failure");
  const update = byId("update");
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  let core = null;

  // ---- the core's texts in its memory (read again after every call: it may grow) ----
  const read = (address) => decoder.decode(
    core.HEAPU8.subarray(address, address + core._torvil_text_size()));

  const pass = (text) => {
    const bytes = encoder.encode(text);
    const address = core._torvil_text(bytes.length);
    core.HEAPU8.set(bytes, address);
  };

  // A notice's text goes in as it appears and out as it goes, and is left
  // alone while it stays, so that a screen reader says it once.
  const showNotice = (notice, shown) => {
    if (shown && !notice.textContent) notice.textContent = notice.dataset.text;
    else if (!shown && notice.textContent) notice.textContent = "";
  };

  // What a check left: the range message, each result written (only where it
  // differs: a result written again would be heard again), the notice of
  // distillation; in the window's order.
  const show = (count) => {
    const bits = core._torvil_notices();
    showNotice(notices[0], (bits & 1) !== 0);
    for (let i = 0; i < count; i++) {
      const field = FIELDS[core._torvil_written_field(i)];
      const text = read(core._torvil_written_text(i));
      if (field && field.value !== text) field.value = text;
    }
    showNotice(notices[1], (bits & 2) !== 0);
  };

  const edited = (event) => {
    if (!core) return;
    pass(event.target.value);
    show(core._torvil_edit(FIELDS.indexOf(event.target)));
  };

  // The Enter step: the focus and its selection first, then the results.
  const enter = () => {
    if (!core) return;
    const count = core._torvil_enter();
    const field = FIELDS[core._torvil_focus_field()];
    field.focus();
    field.setSelectionRange(0, core._torvil_focus_selected());
    show(count);
  };

  // ---- typing, as a keyboard's key types into a field ----
  const typeInto = (field, text) => {
    if (field.readOnly || field.disabled) return;
    const start = field.selectionStart, end = field.selectionEnd;
    const limit = field.maxLength;
    if (limit >= 0 && field.value.length - (end - start) + text.length > limit) return;
    field.setRangeText(text, start, end, "end");
    field.dispatchEvent(new InputEvent("input", {bubbles: true, inputType: "insertText",
                                                 data: text}));
  };

  const erase = (field) => {
    if (field.readOnly || field.disabled) return;
    let start = field.selectionStart;
    const end = field.selectionEnd;
    if (start === end) {
      if (start === 0) return;
      start -= 1;
    }
    field.setRangeText("", start, end, "end");
    field.dispatchEvent(new InputEvent("input", {bubbles: true,
                                                 inputType: "deleteContentBackward"}));
  };

  for (const field of editable) field.addEventListener("input", edited);
  form.addEventListener("keydown", (event) => {
    if (event.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === "Enter") {
      // The default button's click; on the button itself its own click.
      if (event.target === enterButton) return;
      event.preventDefault();
      enter();
    } else if (event.code === "NumpadDecimal" && event.key === "," &&
               FIELDS.includes(event.target)) {
      // The keypad's decimal key types a point, whatever the layout gives.
      event.preventDefault();
      typeInto(event.target, ".");
    }
  });
  enterButton.addEventListener("click", enter);

  // ---- the page's keypad: keys that never take the focus from the field ----
  const keypad = byId("keypad");
  const focusedField = () => FIELDS.includes(document.activeElement) ? document.activeElement
                                                                     : null;
  for (const kind of ["pointerdown", "mousedown"])
    keypad.addEventListener(kind, (event) => event.preventDefault());
  keypad.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-key]");
    if (!button || !core) return;
    const key = button.dataset.key;
    const field = focusedField();
    if (key === "Enter") enter();
    else if (!field) return;
    else if (key === "Backspace") erase(field);
    else typeInto(field, key);
  });

  // Where the keypad shows, the phone's own keyboard stays away; a
  // physical keyboard still types.
  const phone = matchMedia(load.phone);
  const coarse = matchMedia("(pointer: coarse)");
  const arrange = () => {
    const own = phone.matches && (coarse.matches || root.classList.contains("touch"));
    for (const field of editable) {
      if (own) field.inputMode = "none";
      else field.removeAttribute("inputmode");
    }
  };
  arrange();
  for (const media of [phone, coarse]) media.addEventListener("change", arrange);

  // ---- progress, once loading has taken a second ----
  let progressShown = false, progressQueued = false;
  const progress = () => {
    progressQueued = false;
    if (core || root.classList.contains("failed")) return;
    // In steps of a tenth: each is said by a screen reader, and a finer one
    // would be heard as a stream of numbers.
    const tenths = Math.min(10, Math.floor(10 * load.fetched / Math.max(1, load.total)));
    const words = `Загрузка… ${tenths * 10} %`;
    if (status.textContent !== words) status.textContent = words;
  };
  const progressTimer = setTimeout(() => {
    progressShown = true;
    progress();
    load.changed = () => {
      if (!progressQueued) {
        progressQueued = true;
        requestAnimationFrame(progress);
      }
    };
  }, 1000);

  const stopProgress = () => {
    clearTimeout(progressTimer);
    load.changed = null;
  };

  const fail = (lines) => {
    stopProgress();
    status.textContent = "";
    root.classList.add("failed");
    form.inert = true;
    failure.replaceChildren(...lines.map((line) => {
      const paragraph = document.createElement("p");
      paragraph.textContent = line;
      return paragraph;
    }));
  };

  // ---- the start ----
  const decimalSeparator = () => {
    try {
      const part = new Intl.NumberFormat(navigator.language).formatToParts(1.5)
        .find((piece) => piece.type === "decimal");
      return part && part.value === "," ? "," : ".";
    } catch (error) {
      return ".";
    }
  };

  const instantiate = (module) => new Promise((resolve, reject) => {
    torvilCore({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(module, imports).then((instance) => done(instance, module),
                                                      reject);
        return {};
      },
    }).then(resolve, reject);
  });

  const start = async () => {
    let started, tables;
    try {
      [started, tables] = await Promise.all([load.program.then(instantiate), load.tables]);
    } catch (error) {
      console.error(error);
      fail(["Калькулятор не может начать работу в этом браузере."]);
      return;
    }
    core = started;
    tables.forEach((bytes, index) => {
      if (bytes === null) return;
      const address = core._torvil_table_room(index, bytes.byteLength);
      core.HEAPU8.set(new Uint8Array(bytes), address);
    });
    const error = core._torvil_start(decimalSeparator().charCodeAt(0));
    if (error !== 0) {
      const message = read(error);
      core = null;
      fail(["Калькулятор не может начать работу.", message]);
      return;
    }
    stopProgress();
    if (progressShown) status.textContent = "";
    for (const control of [...FIELDS, enterButton]) control.disabled = false;
    const field = FIELDS[core._torvil_focus_field()];
    if (!document.activeElement || document.activeElement === document.body) {
      field.focus({preventScroll: true});
      field.setSelectionRange(0, core._torvil_focus_selected());
    }
    root.dataset.ready = "true";
    // The worker fetches the whole site again to keep it: after the first
    // frames, so that it never competes with the start.
    requestAnimationFrame(() => requestAnimationFrame(keepOffline));
  };

  // ---- offline, and a new version ----
  const offerUpdate = () => {
    if (update.firstChild) return;
    const words = document.createElement("span");
    words.textContent = "Доступна новая версия ТОРВИЛ.";
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Обновить";
    button.addEventListener("click", () => location.reload());
    update.replaceChildren(words, button);
  };

  const keepOffline = () => {
    const workers = navigator.serviceWorker;
    if (!workers) return;
    // A worker that takes over from another has a new version's files: the
    // page shown is the old one's. The first worker of all only keeps this one.
    let controller = workers.controller;
    workers.addEventListener("controllerchange", () => {
      if (controller) offerUpdate();
      controller = workers.controller;
    });
    workers.register("sw.js").then((registration) => {
      // The worker's script fetched anew first, into the HTTP cache that the
      // update's check revalidates: a rebuild within the same second as the
      // kept one has its time, and a server would answer "not modified".
      const check = () => fetch("sw.js", {cache: "reload"}).catch(() => {})
        .then(() => registration.update()).catch(() => {});
      check();
      setInterval(check, 60 * 60 * 1000);
      document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "visible") check();
      });
    }, (error) => console.warn(error));
  };

  start();
})();
