// The editor's export list. Keys on the closed list move through it as through any list and
// start nothing; an export starts when an entry is chosen in the list's popup (by pointer or
// by keys there) or with Enter on the list. The list then shows its first entry again, as it
// does when the focus leaves an entry it was moved to.

/** Calls `start` with each entry chosen in `menu`. */
export function wireExportMenu(menu: HTMLSelectElement, start: (value: string) => void): void {
  // WebKit reports a move by keys as a change, within the key's own task; a choice in the
  // popup comes in a later one, since the popup takes the keys while it is open.
  let keyTurn = false;
  const choose = () => {
    const value = menu.value;
    backToFirst(menu);
    start(value);
  };
  menu.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && menu.value !== "") {
      event.preventDefault();
      choose();
      return;
    }
    // The popup opens on the first entry, so that the entry moved to counts as a choice there
    // too: WebKit reports no choice of the entry already shown.
    if (event.key === " " && menu.value !== "") backToFirst(menu);
    keyTurn = true;
    setTimeout(() => (keyTurn = false));
  });
  menu.addEventListener("mousedown", () => {
    if (menu.value !== "") backToFirst(menu);
  });
  menu.addEventListener("change", () => {
    if (!keyTurn) choose();
  });
  menu.addEventListener("blur", () => {
    if (menu.value !== "") menu.value = "";
  });
}

function backToFirst(menu: HTMLSelectElement): void {
  menu.value = "";
  // WebKit fires "change" only for a choice other than the one it reported last, and a
  // script's reset does not count; focusing the menu makes it take the reset choice.
  // The focus then goes back where it was.
  const focused = document.activeElement;
  menu.blur();
  menu.focus();
  if (focused !== menu) {
    if (focused instanceof HTMLElement && focused !== document.body) focused.focus();
    else menu.blur();
  }
}
