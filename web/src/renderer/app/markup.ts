// Building a panel's elements in code: the panels that are not in the page's static document
// make their own markup with this one helper.

/** Attributes of a made element: a value of false or undefined leaves the attribute out. */
export type Attributes = Record<string, string | number | boolean | undefined>;

/** A new element with these attributes and children (texts become text nodes). */
export function make<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes: Attributes = {},
  ...children: Array<Node | string>
): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === false) continue;
    made.setAttribute(name, value === true ? "" : String(value));
  }
  made.append(...children);
  return made;
}

/** An info tip: "ⓘ" carrying its text as title and label; hidden while the text is empty. */
export function infoTip(id: string): HTMLSpanElement {
  return make("span", { id, class: "info-tip", role: "img", hidden: true }, "ⓘ");
}

/** Sets an info tip's text, hiding it when the text is empty. */
export function setInfoTip(tip: HTMLElement, text: string): void {
  tip.title = text;
  tip.setAttribute("aria-label", text);
  tip.hidden = text === "";
}
