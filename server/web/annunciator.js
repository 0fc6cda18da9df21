"use strict";
// The master annunciator of the live page and of each station on /stations: the most severe active
// exceedance named in red (a warning) or amber (a caution), flashing and sounding until acknowledged.
// The tones are made here through the Web Audio API, so no sound file is fetched. The alerts come from the
// network: only known words and finite numbers are taken from them, and shown only as text.
const KovexAnnunciator = (() => {
  const REPEAT_MS = 2000;  // a warning's tone, until acknowledged
  const QUANTITIES = {
    fuel_flow_kgph: { name: "FUEL FLOW", unit: "kg/h" },
    oil_pressure_psi: { name: "OIL PRESS", unit: "psi" },
    oil_temperature_c: { name: "OIL TEMP", unit: "°C" },
    // The aircraft's, not an engine's: told with engine 0.
    fuel_endurance_min: { name: "LOW FUEL", unit: "min", aircraft: true },
  };
  const LEVELS = ["warning", "caution"];  // most severe first
  // Two records of one engine's quantity start at least 2 s apart (one counts after 2 s beyond, a change of
  // level after 2 s in or out of red), so starts closer than this are one exceedance, whatever small steps
  // the server's wall clock took.
  const SAME_START_S = 1;

  // The alerts as the annunciator shows them, most severe first: { key, level, text, engine, quantity,
  // start } (start in seconds, null where the message gave none).
  function read(list) {
    const out = [];
    for (const a of Array.isArray(list) ? list : []) {
      const q = a && QUANTITIES[a.quantity];
      if (!q || !LEVELS.includes(a.level)) continue;
      if (q.aircraft ? a.engine !== 0 : a.engine !== 1 && a.engine !== 2) continue;
      const value = typeof a.extreme === "number" && isFinite(a.extreme) ? " " + Math.round(a.extreme) + " " + q.unit : "";
      out.push({ key: a.engine + " " + a.quantity + " " + a.level, level: a.level,
                 text: (q.aircraft ? "" : "ENG " + a.engine + " ") + q.name + value,
                 engine: a.engine, quantity: a.quantity,
                 start: typeof a.start === "number" && isFinite(a.start) ? a.start : null });
    }
    return out.sort((x, y) => LEVELS.indexOf(x.level) - LEVELS.indexOf(y.level));
  }

  // The page's one sound: a switch remembered under storageKey (on unless byDefault is false), fixed silent by
  // ?sound=0 in the address. Where the browser holds sound back until a first touch, unlockNote shows
  // until the first touch lets it play.
  function sound({ storageKey, byDefault, switchButton, unlockNote }) {
    const Context = window.AudioContext || window.webkitAudioContext;
    const silent = new URLSearchParams(location.search).get("sound") === "0";
    let kept = null;
    try { kept = localStorage.getItem(storageKey); } catch (e) { /* storage refused: the default */ }
    let on = !silent && !!Context && (kept === "on" || kept === "off" ? kept === "on" : byDefault);
    let context = null, everRan = false, timer = 0, busyUntil = 0;  // busyUntil: the last tone's end, in context time
    const calling = new Set();  // annunciators with a warning not yet acknowledged
    const sounding = new Set();  // tones playing now

    function showState() {
      if (context && context.state === "running") everRan = true;
      unlockNote.hidden = !on || !context || everRan;
      switchButton.setAttribute("aria-pressed", String(on));
      switchButton.disabled = silent;
      switchButton.hidden = !Context;
      switchButton.title = silent ? "Silent: this screen's address asks for no sound" : "";
    }
    function start() {
      if (context || !on) return;
      try { context = new Context(); } catch (e) { return; }
      context.addEventListener("statechange", () => {
        showState();
        // Let go while a warning calls: its call now, not at the next turn.
        if (context.state === "running" && timer) {
          clearInterval(timer);
          timer = 0;
          repeat();
        }
      });
      showState();
    }
    // A touch, a click or a key lets a held-back context play.
    function touched() {
      if (context && context.state !== "running" && context.state !== "closed") context.resume().catch(() => {});
    }
    for (const event of ["pointerdown", "pointerup", "touchend", "click", "keydown"])
      document.addEventListener(event, touched, { capture: true });
    // A phone may hold it back again while the page is away; coming back, it is asked to play on.
    document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") touched(); });

    // The panel window's tones: a warning three short 880 Hz beeps, a caution one 660 Hz beep. One
    // oscillator each. Not while the context is held back, which would play every tone missed at once
    // when it is let go. One tone at a time, however many annunciators call (tones added up clip): a
    // caution while one sounds is not played, a warning follows the one sounding.
    function tone(level) {
      if (!on) return;
      start();
      if (!context || context.state !== "running") return;
      const warning = level === "warning", length = warning ? 0.65 : 0.4;
      if (!warning && context.currentTime < busyUntil) return;
      const at = Math.max(context.currentTime + 0.02, busyUntil);
      busyUntil = at + length;
      const oscillator = context.createOscillator(), gain = context.createGain();
      oscillator.type = "sine";
      oscillator.frequency.setValueAtTime(warning ? 880 : 660, at);
      gain.gain.setValueAtTime(0.0001, at);
      // Each beep's ends ramped over 5 ms, so it starts and stops without a click.
      const beeps = warning ? [[0, 0.15], [0.25, 0.4], [0.5, 0.65]] : [[0, 0.4]];
      for (const [from, to] of beeps) {
        gain.gain.setValueAtTime(0.0001, at + from);
        gain.gain.exponentialRampToValueAtTime(0.3, at + from + 0.005);
        gain.gain.setValueAtTime(0.3, at + to - 0.005);
        gain.gain.exponentialRampToValueAtTime(0.0001, at + to);
      }
      oscillator.connect(gain).connect(context.destination);
      oscillator.start(at);
      oscillator.stop(at + length);
      sounding.add(oscillator);
      oscillator.addEventListener("ended", () => {
        sounding.delete(oscillator);
        gain.disconnect();
      });
    }
    function hush() {
      for (const oscillator of sounding) {
        try { oscillator.stop(); } catch (e) { /* already ended */ }
      }
      if (context) busyUntil = Math.min(busyUntil, context.currentTime);
    }
    function repeat() {
      if (on && calling.size && !timer) {
        tone("warning");
        timer = setInterval(() => tone("warning"), REPEAT_MS);
      } else if ((!on || !calling.size) && timer) {
        clearInterval(timer);
        timer = 0;
        hush();
      }
    }

    switchButton.addEventListener("click", () => {
      if (silent) return;
      on = !on;
      try { localStorage.setItem(storageKey, on ? "on" : "off"); } catch (e) { /* for this visit only */ }
      start();  // in the click, which lets it play
      touched();
      showState();
      repeat();
    });
    if (on) start();
    showState();

    return {
      // Who has a warning calling (or no longer has one).
      warning(who, calls) {
        if (calls) calling.add(who); else calling.delete(who);
        repeat();
      },
      // A new caution: one beep, unless a warning is calling anyway.
      caution() {
        if (!calling.size) tone("caution");
      },
    };
  }

  // One annunciator in box: its role="alert" element and its Acknowledge button, which it fills and shows.
  // show(alerts) takes each live message's alerts ([] when there are none); away() clears it while the values
  // are not live, keeping what was acknowledged for exceedances still counting when they come back.
  function create(box, sounder) {
    const alert = box.querySelector("[role=alert]"), acknowledgeButton = box.querySelector("button");
    const level = document.createElement("span"), what = document.createElement("span"), more = document.createElement("span");
    level.className = "level";
    what.className = "what";
    more.className = "more";
    alert.replaceChildren(level, " ", what, more);
    let active = new Map();  // key: acknowledged
    let shown = [];
    // While the values are away: the exceedances shown before, with a start, and whether each was
    // acknowledged. The first live message says which still count; the others ended.
    let before = [];
    const self = {};

    function render() {
      const calls = [...active.values()].some(acknowledged => !acknowledged);
      box.hidden = !shown.length;
      box.classList.toggle("calling", calls);
      acknowledgeButton.hidden = !calls;
      if (!shown.length) return;
      box.classList.toggle("warning", shown[0].level === "warning");
      box.classList.toggle("caution", shown[0].level === "caution");
      const texts = [shown[0].level.toUpperCase(), shown[0].text, shown.length > 1 ? " +" + (shown.length - 1) + " more" : ""];
      [level, what, more].forEach((span, i) => { if (span.textContent !== texts[i]) span.textContent = texts[i]; });
    }
    function acknowledge() {
      for (const key of active.keys()) active.set(key, true);
      sounder.warning(self, false);
      render();
    }
    // An exceedance shown before the values went away: { acknowledged }, or undefined.
    function seenBefore(a) {
      return a.start === null ? undefined : before.find(b => b.engine === a.engine && b.quantity === a.quantity &&
                                                            Math.abs(b.start - a.start) < SAME_START_S);
    }
    // A new exceedance calls again, however many are acknowledged.
    self.show = list => {
      shown = read(list);
      const next = new Map();
      let newCaution = false;
      for (const a of shown) {
        const seen = active.has(a.key) ? { acknowledged: active.get(a.key) } : seenBefore(a);
        next.set(a.key, !!seen && seen.acknowledged);
        if (!seen && a.level === "caution") newCaution = true;
      }
      active = next;
      before = [];
      sounder.warning(self, shown.some(a => a.level === "warning" && !active.get(a.key)));
      if (newCaution) sounder.caution();
      render();
    };
    self.away = () => {
      for (const a of shown)
        if (a.start !== null && !seenBefore(a))
          before.push({ engine: a.engine, quantity: a.quantity, start: a.start, acknowledged: active.get(a.key) });
      shown = [];
      active = new Map();
      sounder.warning(self, false);
      render();
    };
    alert.tabIndex = 0;
    box.addEventListener("click", acknowledge);  // anywhere on the bar, its button too
    alert.addEventListener("keydown", event => {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      acknowledge();
    });
    render();
    return self;
  }

  return { sound, create, read };
})();
