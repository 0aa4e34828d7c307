// The page of `vozur run --web`. Everything a person does here is sent as a step of the session's
// step language, so a browser session can be written down (--record) and replayed as a script. The
// terminal pushes its screen (320 x 240, RGB bytes) and everything else (state, log, indicators) as
// JSON over one WebSocket.
"use strict";

const WIDTH = 320, HEIGHT = 240;
const token = new URLSearchParams(location.search).get("token") || "";
const $ = (id) => document.getElementById(id);
const screen = $("screen");
const context = screen.getContext("2d");
const image = context.createImageData(WIDTH, HEIGHT);

// For measuring and for tests: when each step was sent and how long until the next screen came.
const vozur = (window.vozur = { frames: 0, latencies: [], sentAt: null, state: null, ended: null });

let socket = null;

function connect() {
  socket = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/ws?token=${encodeURIComponent(token)}`);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => setConnection("connected", "on");
  socket.onclose = () => setConnection(vozur.ended ? "session over" : "disconnected", "off");
  socket.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) showScreen(new Uint8Array(event.data));
    else receive(JSON.parse(event.data));
  };
}

function setConnection(text, cls) {
  const c = $("connection");
  c.textContent = text;
  c.className = cls;
}

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) {
    // A picture goes as it is (a binary message); everything else as JSON.
    socket.send(message instanceof ArrayBuffer ? message : JSON.stringify(message));
    return true;
  }
  say("not connected: the step was not sent");
  return false;
}

function step(line) {
  vozur.sentAt = performance.now();
  send({ step: line });
}

function showScreen(rgb) {
  if (rgb.length !== WIDTH * HEIGHT * 3) return;
  const px = image.data;
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    px[j] = rgb[i];
    px[j + 1] = rgb[i + 1];
    px[j + 2] = rgb[i + 2];
    px[j + 3] = 255;
  }
  context.putImageData(image, 0, 0);
  vozur.frames++;
  if (vozur.sentAt !== null) {
    vozur.latencies.push(performance.now() - vozur.sentAt);
    vozur.sentAt = null;
  }
}

function receive(message) {
  switch (message.type) {
    case "state": return showState(message);
    case "log": return addLog(message.line, "");
    case "said": return say(message.text);
    case "indicator": return showIndicator(message);
    case "ended":
      vozur.ended = message.text;
      addLog(message.text, "ended");
      $("waiting").textContent = "session over";
      document.body.classList.add("ended");
      return;
  }
}

function showState(state) {
  vozur.state = state;
  $("waiting").textContent = "waiting for " + state.waiting;
  $("screen-text").textContent = state.screenText;
  // Controls a person is moving are not pulled back under their hand.
  if (document.activeElement !== $("battery")) {
    $("battery").value = state.battery;
    $("battery-level").textContent = state.battery;
  }
  $("cradle").checked = state.cradle;
  $("card").checked = state.card;
  $("dialog").classList.toggle("active", state.kind === "question" || state.kind === "choice");
  if (state.choices) {
    $("choice").min = state.choices[0];
    $("choice").max = state.choices[1];
  }
}

function addLog(line, cls) {
  const log = $("log");
  const item = document.createElement("li");
  item.textContent = line;
  if (cls) item.className = cls;
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.appendChild(item);
  while (log.children.length > 2000) log.removeChild(log.firstChild);
  if (atEnd) log.scrollTop = log.scrollHeight;
}

function say(text) {
  const said = $("said");
  said.textContent = text;
  said.classList.remove("flash");
  void said.offsetWidth; // restarts the animation
  said.classList.add("flash");
  addLog(text, "said");
}

// ---- indicators ----
// The program gives patterns in the terminal's time units; the page plays one unit as 100 ms.
const UNIT_MS = 100;
const timers = {};

function play(element, signal, start, stop) {
  clearTimeout(timers[signal.device]);
  stop();
  if (!signal.on) return;
  const on = Math.max(1, signal.onTime) * UNIT_MS, off = Math.max(0, signal.offTime) * UNIT_MS;
  let left = Math.max(1, signal.loopCount);
  const cycle = () => {
    start();
    timers[signal.device] = setTimeout(() => {
      stop();
      if (--left > 0) timers[signal.device] = setTimeout(cycle, off);
    }, on);
  };
  cycle();
}

const COLOURS = { green: "#1c2", red: "#e22", orange: "#f90", blue: "#26f", yellow: "#ee2", cyan: "#2dd", magenta: "#d2d", white: "#fff" };
let audio = null;

function showIndicator(signal) {
  const element = $(signal.device);
  if (!element) return;
  element.title = signal.device + ": " + (signal.on ? `on ${signal.onTime}, off ${signal.offTime}, ${signal.loopCount} times` : "off");
  if (signal.device === "led") {
    play(element, signal, () => { element.classList.add("lit"); element.style.backgroundColor = COLOURS[signal.colour] || "#fff"; },
                          () => { element.classList.remove("lit"); element.style.backgroundColor = ""; });
  } else if (signal.device === "buzzer") {
    let tone = null;
    play(element, signal, () => { element.classList.add("lit"); tone = beep(signal); },
                          () => { element.classList.remove("lit"); if (tone) tone.stop(); tone = null; });
  } else {
    play(element, signal, () => element.classList.add("lit", "shake"), () => element.classList.remove("lit", "shake"));
  }
}

// The buzzer is heard too (once the page has been used: browsers keep a page silent until then).
function beep(signal) {
  if (signal.muted || signal.volume === 0) return null;
  try {
    audio = audio || new AudioContext();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = "square";
    oscillator.frequency.value = 800 + 400 * Math.min(Math.max(signal.pitch, 0), 8);
    gain.gain.value = 0.02 * signal.volume;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    return oscillator;
  } catch (e) {
    return null;
  }
}

// ---- input ----

for (const button of document.querySelectorAll("#keypad button")) {
  button.addEventListener("click", () => step("key " + button.dataset.key));
}
for (const button of document.querySelectorAll("button[data-step]")) {
  button.addEventListener("click", () => step(button.dataset.step));
}

// The keyboard: the terminal's keys by the PC keys that look like them; any other character is
// typed (into a text field, where the program has one).
const KEYS = {
  Enter: "ENT", Backspace: "BS", Escape: "C", Delete: "C", ArrowUp: "UP", ArrowDown: "DOWN",
  ArrowLeft: "LEFT", ArrowRight: "RIGHT", F1: "F1", F2: "F2", F3: "F3", F4: "F4", Tab: "TAB", " ": "TRG",
  PageUp: "L", PageDown: "R",
};
// (Shift is left alone: it is how capital letters are typed. The keypad has SFT.)
document.addEventListener("keydown", (event) => {
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return;
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  let line = null;
  if (KEYS[event.key]) line = "key " + KEYS[event.key];
  else if (/^[0-9.\-]$/.test(event.key)) line = "key " + event.key;
  else if (event.key.length === 1) line = "type " + event.key;
  if (!line) return;
  event.preventDefault();
  step(line);
});

// Touch: a point of the screen, in the terminal's pixels whatever size the page shows it at.
screen.addEventListener("click", (event) => {
  // The picture is the canvas's content box: its border is not the screen.
  const box = screen.getBoundingClientRect();
  const left = event.clientX - box.left - screen.clientLeft, top = event.clientY - box.top - screen.clientTop;
  const x = Math.min(WIDTH - 1, Math.max(0, Math.floor((left * WIDTH) / screen.clientWidth)));
  const y = Math.min(HEIGHT - 1, Math.max(0, Math.floor((top * HEIGHT) / screen.clientHeight)));
  step(`tap ${x} ${y}`);
});

$("scan").addEventListener("submit", (event) => {
  event.preventDefault();
  const code = $("code").value;
  if (!code) return say("type the code's data first");
  if (/[\r\n]/.test(code)) return say("a code of several lines cannot be sent as one step");
  // Quoted, so that spaces at its ends stay part of the code.
  step(`scan ${$("symbology").value} "${code}"`);
  $("code").select();
});

function sendPicture(file) {
  if (!file) return;
  if (file.size > 8 * 1024 * 1024) return say("the picture is larger than 8 MB");
  file.arrayBuffer().then((bytes) => {
    vozur.sentAt = performance.now();
    send(bytes);
  });
}
const drop = $("drop");
drop.addEventListener("click", () => $("picture").click());
$("picture").addEventListener("change", () => sendPicture($("picture").files[0]));
drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  sendPicture(event.dataTransfer.files[0]);
});

$("choose").addEventListener("submit", (event) => {
  event.preventDefault();
  step("choose " + $("choice").value);
});

$("battery").addEventListener("input", () => { $("battery-level").textContent = $("battery").value; });
$("battery").addEventListener("change", () => step("battery " + $("battery").value));
$("cradle").addEventListener("change", () => step("cradle " + ($("cradle").checked ? "on" : "off")));
$("card").addEventListener("change", () => step("card " + ($("card").checked ? "in" : "out")));

$("step-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const line = $("step").value.trim();
  if (line) step(line);
  $("step").select();
});

$("shot").addEventListener("click", () => {
  screen.toBlob((blob) => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = "vozur-screen-" + new Date().toISOString().replace(/[:.]/g, "-") + ".png";
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }, "image/png");
});

$("end").addEventListener("click", () => send({ end: true }));

connect();
