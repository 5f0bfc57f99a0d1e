// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { expect, it } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import { option } from "../app/dom";
import { makeAIPanel } from "./ai-panel-view";

const STYLESHEET = readFileSync(resolve(import.meta.dirname, "../../../app.css"), "utf8");

/** The selectors of a list, split at the commas that are not inside parentheses. */
function selectorsOf(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let index = 0; index < list.length; index++) {
    const char = list[index];
    if (char === "(") depth++;
    else if (char === ")") depth--;
    else if (char === "," && depth === 0) {
      parts.push(list.slice(start, index).trim());
      start = index + 1;
    }
  }
  parts.push(list.slice(start).trim());
  return parts;
}

function styleRules(rules: CSSRuleList): CSSStyleRule[] {
  return [...rules].flatMap((rule) =>
    rule instanceof CSSStyleRule
      ? [rule]
      : "cssRules" in rule
        ? styleRules((rule as CSSGroupingRule).cssRules)
        : [],
  );
}

// The engine resolves a style for every pseudo-element a rule gives an element; for a list
// of 10,000 models that doubles the work of each catalogue load.
it("gives the model list's options no pseudo-element rule", () => {
  loadPageDocument();
  const e = makeAIPanel();
  document.getElementById("workspace")!.append(e.panel);
  e.model.append(option("m-1", "Model · m-1"), option("m-2", "Model · m-2", true));
  const style = document.createElement("style");
  style.textContent = STYLESHEET;
  document.head.append(style);

  const pseudo = styleRules(style.sheet!.cssRules)
    .flatMap((rule) => selectorsOf(rule.selectorText))
    .map((selector) => /^(.*?)::?(before|after|marker|placeholder)$/.exec(selector))
    .filter((match) => match !== null);
  expect(pseudo.length).toBeGreaterThan(3);
  const reaching = pseudo
    .filter(([, base]) => [...e.model.options].some((item) => item.matches(base || "*")))
    .map(([selector]) => selector);
  expect(reaching).toEqual([]);
});
