// Disabling the whole page while the window closes, and giving every control back exactly the
// state it had, so that a close that fails leaves the page as the user left it.

const CONTROLS = "button, input, select, textarea";

type Control = HTMLButtonElement | HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

/** Disables every control of the page; answers the step that restores their states once. */
export function lockControls(root: ParentNode = document): () => void {
  const controls = [...root.querySelectorAll<Control>(CONTROLS)];
  const states = controls.map((control) => control.disabled);
  for (const control of controls) control.disabled = true;
  let restored = false;
  return () => {
    if (restored) return;
    restored = true;
    controls.forEach((control, index) => {
      control.disabled = states[index] ?? false;
    });
  };
}
