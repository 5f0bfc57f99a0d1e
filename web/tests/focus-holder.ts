// jsdom leaves the focus on a control that was disabled or hidden; the engine does not.

/** Where the engine leaves the focus: a control that is disabled or hidden loses it to the body. */
export function focusHolder(): Element {
  const active = document.activeElement ?? document.body;
  const lost = (active as HTMLButtonElement).disabled === true || active.closest("[hidden]");
  return lost ? document.body : active;
}
