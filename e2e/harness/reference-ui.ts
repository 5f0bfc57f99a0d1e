/** Reaching the reference panel the way a writer does: a selection, then the lookup tool. */
import { By, type WebDriver } from "selenium-webdriver";
import { eventually, selectText } from "./ai-ui";

/** The editor's lookup tool "⌕", shown beside a selection. */
export const LOOKUP_TOOL = 'button[aria-label="Kelime veya kavram için kaynak ara"]';

/** Whether the element `id` is shown (not `hidden`). */
export const shown = (driver: WebDriver, id: string) =>
  driver.executeScript<boolean>(`return !document.getElementById(arguments[0]).hidden`, id);

/**
 * Selects `length` characters from `offset`, clicks the lookup tool (through WebDriver, or
 * through `click` with the tool's selector) and waits for the reference panel.
 */
export async function openReferenceOn(
  driver: WebDriver,
  offset: number,
  length: number,
  click?: (selector: string) => Promise<unknown>,
): Promise<void> {
  await selectText(driver, offset, length);
  const tool = await driver.findElement(By.css(LOOKUP_TOOL));
  await eventually(() => tool.isDisplayed(), true);
  await (click ? click(LOOKUP_TOOL) : tool.click());
  await eventually(() => shown(driver, "reference-panel"), true);
}
