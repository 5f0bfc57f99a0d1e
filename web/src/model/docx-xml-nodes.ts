// Access to the nodes of fast-xml-parser's order-preserving output, where an element is an
// object with one key (its name) holding its children and ":@" holding its attributes.

import type { XmlNode } from "./docx-xml-guard";

/** The element name of a node ("" for a text node). */
export function name(node: XmlNode): string {
  // for-in, not Object.keys: called several times per node, it allocates no key list.
  for (const key in node) {
    if (key !== ":@" && key !== "#text" && Object.hasOwn(node, key)) return key;
  }
  return "";
}

/** The child nodes of an element; none for a text node or a missing node. */
export function children(node: XmlNode | undefined): XmlNode[] {
  if (node === undefined) return [];
  const key = name(node);
  const value = key === "" ? undefined : node[key];
  return Array.isArray(value) ? (value as XmlNode[]) : [];
}

/** The first node of the list with the wanted element name. */
export function pick(list: readonly XmlNode[], wanted: string): XmlNode | undefined {
  return list.find((node) => name(node) === wanted);
}

/** An attribute of the node ("val" unless named), when it is a string. */
export function attr(node: XmlNode | undefined, key = "val"): string | undefined {
  const attributes = node?.[":@"];
  if (typeof attributes !== "object" || attributes === null) return undefined;
  const value = (attributes as Record<string, unknown>)[`@_${key}`];
  return typeof value === "string" ? value : undefined;
}

const DISABLED = new Set(["0", "false", "off", "none"]);

/** True for an on/off property that is on: no value, or a value other than an "off" word. */
export function enabled(node: XmlNode): boolean {
  const value = attr(node);
  return value === undefined || !DISABLED.has(value);
}

/** The text of a node and all its descendants, joined. */
export function text(node: XmlNode): string {
  if (typeof node["#text"] === "string") return node["#text"];
  return children(node).map(text).join("");
}

/** The root element of a parsed part with the wanted name, if the part exists. */
export function rootOf(list: XmlNode[] | undefined, wanted: string): XmlNode | undefined {
  return list === undefined ? undefined : pick(list, wanted);
}
