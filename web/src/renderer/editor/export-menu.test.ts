// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { wireExportMenu } from "./export-menu";

let menu: HTMLSelectElement;
let started: string[];

beforeEach(() => {
  document.body.innerHTML = `<button id="elsewhere"></button><select id="export-format">
    <option value="" selected>Dışa aktar…</option><option value="docx">Word</option>
    <option value="pdf">PDF</option><option value="html-copy">Biçimli kopyala</option>
    <option value="blogger">Blogger</option></select>`;
  menu = document.getElementById("export-format") as HTMLSelectElement;
  started = [];
  wireExportMenu(menu, (value) => started.push(value));
  menu.focus();
});

function press(key: string): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  menu.dispatchEvent(event);
  return event;
}

/** A key that moves the closed list: WebKit reports the move as a change in the key's task. */
function move(key: string, value: string): void {
  press(key);
  menu.value = value;
  menu.dispatchEvent(new Event("change"));
}

/** An entry chosen in the open popup, which WebKit reports in a task of its own. */
async function chooseInPopup(value: string): Promise<void> {
  await new Promise((done) => setTimeout(done));
  menu.value = value;
  menu.dispatchEvent(new Event("change"));
}

describe("the export list", () => {
  it("shows the entries keys move to and starts the one Enter chooses", async () => {
    move("ArrowDown", "docx");
    move("B", "html-copy");
    move("l", "blogger");
    await new Promise((done) => setTimeout(done));
    expect(started).toEqual([]);
    expect(menu.value).toBe("blogger");
    const enter = press("Enter");
    expect(enter.defaultPrevented).toBe(true);
    expect(started).toEqual(["blogger"]);
    expect(menu.value).toBe("");
    expect(document.activeElement).toBe(menu);
  });

  it("leaves Enter on the first entry to open the popup, and starts what is chosen there", async () => {
    expect(press("Enter").defaultPrevented).toBe(false);
    await chooseInPopup("pdf");
    expect(started).toEqual(["pdf"]);
    expect(menu.value).toBe("");
  });

  it.each([
    ["the pointer opens the popup", () => menu.dispatchEvent(new MouseEvent("mousedown"))],
    ["Space opens the popup", () => press(" ")],
  ])(
    "shows the first entry when %s after a move, so the entry moved to counts there",
    async (_, open) => {
      move("ArrowDown", "docx");
      open();
      expect(menu.value).toBe("");
      await chooseInPopup("docx");
      expect(started).toEqual(["docx"]);
    },
  );

  it("shows the first entry again when the focus leaves an entry moved to", () => {
    move("ArrowDown", "docx");
    document.getElementById("elsewhere")!.focus();
    expect(menu.value).toBe("");
    expect(started).toEqual([]);
  });
});
