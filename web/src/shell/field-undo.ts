// Undo and redo inside the page's text fields. The engine keeps one history for the whole
// page, the document editor's typing included, so its undo in a field can take words out of
// the document; each field gets a history of its own here, and the engine's is never asked.

import { FieldHistory, type FieldState } from "./field-history";

/** A field whose text the user types and undoes. */
export type TextField = HTMLInputElement | HTMLTextAreaElement;

/** Which input types hold free text, and so an undo history. */
const TEXT_INPUT_TYPES = new Set(["text", "search", "url", "email", "tel", "password", "number"]);

const HISTORY_INPUTS = new Map<string, "undo" | "redo">([
  ["historyUndo", "undo"],
  ["historyRedo", "redo"],
]);

const histories = new WeakMap<TextField, FieldHistory>();
// What a field showed when the edit now under way began (from its `beforeinput`).
const before = new WeakMap<TextField, FieldState>();
const watched = new WeakSet<Document>();

/** Whether `node` is a text area or an input that holds free text. */
export function isTextField(node: unknown): node is TextField {
  if (typeof HTMLElement === "undefined" || !(node instanceof HTMLElement)) return false;
  const tag = node.tagName.toLowerCase();
  if (tag === "textarea") return true;
  return tag === "input" && TEXT_INPUT_TYPES.has((node as HTMLInputElement).type);
}

/**
 * Undoes or redoes one step of `field`'s own history. Nothing happens at its first state, or
 * when the user has not edited it since the page last filled it.
 */
export function stepFieldHistory(field: TextField, action: "undo" | "redo"): void {
  const history = histories.get(field);
  const state = history?.[action](stateOf(field)) ?? null;
  if (state === null) return;
  field.value = state.value;
  if (state.start !== null && state.end !== null) {
    field.setSelectionRange(state.start, state.end);
  }
  // The field's own listeners learn of the change as they do of typing.
  const inputType = action === "undo" ? "historyUndo" : "historyRedo";
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType }));
}

/**
 * Keeps the history of every text field of `page` and answers its undo and redo keys and
 * input events; an undo of the engine's that would act from a field is stopped. Once a page.
 */
export function watchFieldHistories(page: Document): void {
  if (watched.has(page)) return;
  watched.add(page);
  page.addEventListener("keydown", onKeyDown, true);
  page.addEventListener("beforeinput", onBeforeInput, true);
  // Bubbling: the field's own listeners have had their say on the text first.
  page.addEventListener("input", onInput);
}

function onKeyDown(event: KeyboardEvent): void {
  const action = historyKey(event);
  if (action === null || event.isComposing || !isTextField(event.target)) return;
  event.preventDefault();
  stepFieldHistory(event.target, action);
}

function historyKey(event: KeyboardEvent): "undo" | "redo" | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  const key = event.key.toLowerCase();
  if (key === "z") return event.shiftKey ? "redo" : "undo";
  return key === "y" && !event.shiftKey ? "redo" : null;
}

function onBeforeInput(event: InputEvent): void {
  const action = HISTORY_INPUTS.get(event.inputType);
  if (action === undefined) {
    if (isTextField(event.target)) before.set(event.target, stateOf(event.target));
    return;
  }
  // With a field focused, the engine's undo may be aimed at the document editor's typing.
  const field = isTextField(event.target) ? event.target : focusedField(event);
  if (field === null) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  stepFieldHistory(field, action);
}

function onInput(event: Event): void {
  const field = event.target;
  if (!isTextField(field)) return;
  const inputType = event instanceof InputEvent ? event.inputType : "";
  if (HISTORY_INPUTS.has(inputType)) return;
  const after = stateOf(field);
  const start = before.get(field);
  before.delete(field);
  let history = histories.get(field);
  if (history === undefined) {
    // Without the state before this edit, the history starts after it.
    history = new FieldHistory(start ?? after);
    histories.set(field, history);
    if (start === undefined) return;
  }
  history.record(start ?? history.current, after);
}

function focusedField(event: Event): TextField | null {
  const target = event.target as Node | null;
  const focused = target?.ownerDocument?.activeElement ?? null;
  return isTextField(focused) ? focused : null;
}

function stateOf(field: TextField): FieldState {
  return { value: field.value, start: field.selectionStart, end: field.selectionEnd };
}
