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
