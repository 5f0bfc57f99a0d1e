// What the conversion cases read of a running program: the message bar and the peak memory of
// its web processes.
import { readFileSync, readdirSync } from "node:fs";
import type { RunningApp } from "./app";

/** The text the message bar shows, or null while it is hidden. */
export const SHOWN_MESSAGE = `const bar = document.getElementById("message-bar");
  return bar.hidden ? null : document.getElementById("message-text").textContent;`;

/** Waits until the message bar shows a text; answers it. */
export async function shownMessage(running: RunningApp): Promise<string> {
  let text: string | null = null;
  await running.driver.wait(async () => {
    text = await running.driver.executeScript<string | null>(SHOWN_MESSAGE);
    return text !== null && text !== "";
  }, 60_000);
  return text!;
}

/** Peak resident memory of the program's web processes, from /proc. */
export function webProcessPeak(pid: number): number {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const descends = (child: number): boolean => {
    for (let at = child, steps = 0; at > 1 && steps < 64; steps++) {
      if (at === pid) return true;
      at = parents.get(at) ?? 0;
    }
    return false;
  };
  let peak = 0;
  for (const [process, name] of names) {
    if (!name.startsWith("WebKitWebProces") || !descends(process)) continue;
    const status = readFileSync(`/proc/${process}/status`, "utf8");
    const kb = Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
    peak = Math.max(peak, kb * 1024);
  }
  return peak;
}
