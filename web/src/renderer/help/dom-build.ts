// Small element builders of the help and reference panels; every text is set as plain text.

/** A new element with optional class and text. */
export function make<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className = "",
  text?: string,
): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (className !== "") made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

/** A button of type "button" with its text. */
export function button(text: string, id = "", className = ""): HTMLButtonElement {
  const made = make("button", className, text);
  made.type = "button";
  if (id !== "") made.id = id;
  return made;
}

/** The panel header: eyebrow, heading and the close button. */
export function panelHeader(
  eyebrow: string,
  heading: string,
  close: HTMLButtonElement,
): HTMLElement {
  const header = make("header", "help-header");
  const titles = make("div", "help-titles");
  titles.append(make("p", "panel-eyebrow", eyebrow), make("h2", "", heading));
  header.append(titles, close);
  return header;
}

/** The panel's close button "×". */
export function closeButton(id: string, label: string): HTMLButtonElement {
  const close = button("×", id, "icon-button");
  close.setAttribute("aria-label", label);
  return close;
}
