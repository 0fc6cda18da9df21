"use strict";
// What the list of flights and a flight's page share. Names and other stored text come from the
// network and the database: they go in through textContent only.
const sources = { model: "built-in flight", fsuipc: "FSUIPC", xplane: "X-Plane", flightgear: "FlightGear",
                  replay: "replayed flight", mqtt: "MQTT station" };

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// Whether an object holds name itself: a stored name such as "constructor" is not looked up through
// the object's prototype.
function owns(object, name) { return Object.prototype.hasOwnProperty.call(object, name); }

// How a source is shown: its long name, or a name not among them as it is.
function sourceName(source) { return owns(sources, source) ? sources[source] : String(source); }

// What a reply that is not ok says of itself ({"error": REASON}, or plain text), as a sentence; null
// when it says nothing.
async function failure(reply) {
  let text = "";
  try {
    text = await reply.text();
    if ((reply.headers.get("Content-Type") || "").startsWith("application/json")) text = JSON.parse(text).error;
  } catch (e) {
    return null;
  }
  if (typeof text !== "string" || !text.trim()) return null;
  text = text.trim();
  return text[0].toUpperCase() + text.slice(1) + (text.endsWith(".") ? "" : ".");
}
