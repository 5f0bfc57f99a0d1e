import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { SAVE_FAILED_TEXT, SAVED_TEXT, SAVING_TEXT, WorkspaceSaver } from "./workspace-saver";

function harness(options: { ready?: boolean } = {}) {
  const stores: number[] = [];
  const statuses: string[] = [];
  const failures: unknown[] = [];
  let content = 0;
  let pending: Array<{ resolve: () => void; reject: (error: Error) => void }> = [];
  let manual = false;
  const saver = new WorkspaceSaver({
    isReady: () => options.ready ?? true,
    store: () => {
      stores.push(content);
      if (!manual) return Promise.resolve();
      return new Promise<void>((resolve, reject) => pending.push({ resolve, reject }));
    },
    status: (text) => statuses.push(text),
    failed: (error) => failures.push(error),
  });
  const edit = () => {
    content++;
    saver.schedule();
  };
  return {
    saver,
    stores,
    statuses,
    failures,
    edit,
    holdStores: () => (manual = true),
    settle: (error?: Error) => {
      const next = pending.shift()!;
      if (error) next.reject(error);
      else next.resolve();
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("WorkspaceSaver", () => {
  it("stores five quick edits once, 250 ms after the last", async () => {
    const { edit, stores, statuses } = harness();
    for (let i = 0; i < 5; i++) {
      edit();
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(stores).toEqual([]);
    await vi.advanceTimersByTimeAsync(150);
    expect(stores).toEqual([5]);
    expect(statuses.at(-1)).toBe(SAVED_TEXT);
    expect(new Set(statuses.slice(0, -1))).toEqual(new Set([SAVING_TEXT]));
  });

  it("stores steady typing at most 2 s after the first unstored key, and the rest after the pause", async () => {
    const { edit, stores } = harness();
    const storedAt: Array<[number, number]> = [];
    // Five keys a second for 8 s: never a 250 ms pause.
    for (let elapsed = 0; elapsed < 8_000; elapsed += 200) {
      edit();
      await vi.advanceTimersByTimeAsync(200);
      while (storedAt.length < stores.length) storedAt.push([elapsed + 200, stores.at(-1)!]);
    }
    // Each store holds every key up to it; none waits more than 2 s behind the first unstored key.
    expect(storedAt).toEqual([
      [2_000, 10],
      [4_000, 20],
      [6_000, 30],
      [8_000, 40],
    ]);
    edit();
    await vi.advanceTimersByTimeAsync(249);
    expect(stores).toEqual([10, 20, 30, 40]);
    await vi.advanceTimersByTimeAsync(1);
    expect(stores).toEqual([10, 20, 30, 40, 41]);
  });

  it("counts the 2 s from the first change after a store, not from an earlier burst", async () => {
    const { edit, stores } = harness();
    edit();
    await vi.advanceTimersByTimeAsync(250);
    expect(stores).toEqual([1]);
    await vi.advanceTimersByTimeAsync(5_000);
    for (let i = 0; i < 9; i++) {
      edit();
      await vi.advanceTimersByTimeAsync(200);
    }
    // 1.8 s into the new burst: still waiting for a pause.
    expect(stores).toEqual([1]);
    edit();
    await vi.advanceTimersByTimeAsync(200);
    expect(stores).toEqual([1, 11]);
  });

  it("stores an edit made during a running store after it, and only then reads saved", async () => {
    const h = harness();
    h.holdStores();
    h.edit();
    await vi.advanceTimersByTimeAsync(250);
    expect(h.stores).toEqual([1]);
    h.edit();
    await vi.advanceTimersByTimeAsync(250);
    // The second store waits for the first.
    expect(h.stores).toEqual([1]);
    h.settle();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.statuses.at(-1)).toBe(SAVING_TEXT);
    expect(h.stores).toEqual([1, 2]);
    h.settle();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.statuses.at(-1)).toBe(SAVED_TEXT);
    expect(h.saver.persistedRevision).toBe(2);
  });

  it("stores the workspace as it is when the store's turn comes, and not again", async () => {
    const h = harness();
    h.holdStores();
    h.edit();
    await vi.advanceTimersByTimeAsync(250);
    h.edit();
    const queued = h.saver.flush();
    // A change while the second store waits: that store takes it along.
    h.edit();
    h.settle();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.stores).toEqual([1, 3]);
    h.settle();
    await queued;
    expect(h.saver.persistedRevision).toBe(3);
    expect(h.statuses.at(-1)).toBe(SAVED_TEXT);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.stores).toEqual([1, 3]);
  });

  it("keeps a failed revision unstored, reports it and stores it on the next flush", async () => {
    const h = harness();
    h.holdStores();
    h.edit();
    await vi.advanceTimersByTimeAsync(250);
    h.settle(new Error("Belge kaydedilemedi. Önceki kayıt korundu."));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.statuses.at(-1)).toBe(SAVE_FAILED_TEXT);
    expect(h.failures).toEqual([new Error("Belge kaydedilemedi. Önceki kayıt korundu.")]);
    expect(h.saver.persistedRevision).toBe(0);
    const again = h.saver.flush();
    await vi.advanceTimersByTimeAsync(0);
    h.settle();
    await again;
    expect(h.stores).toEqual([1, 1]);
    expect(h.saver.persistedRevision).toBe(1);
  });

  it("flushes until every revision is stored and never stores one twice", async () => {
    const h = harness();
    h.edit();
    h.edit();
    await h.saver.flushAll();
    await h.saver.flush();
    expect(h.stores).toEqual([2]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.stores).toEqual([2]);
  });

  it("stores nothing before the workspace is shown", async () => {
    const h = harness({ ready: false });
    h.edit();
    await vi.advanceTimersByTimeAsync(1000);
    await h.saver.flushAll();
    expect(h.stores).toEqual([]);
  });

  it("takes a store sent before it as a flushed change: later stores wait for it", async () => {
    const h = harness();
    const sent = deferred<void>();
    const adopted = h.saver.adopt(sent.promise);
    expect(h.saver.revision).toBe(1);
    expect(h.statuses).toEqual([SAVING_TEXT]);
    h.edit();
    const later = h.saver.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.stores).toEqual([]);
    sent.resolve();
    await adopted;
    await later;
    expect(h.stores).toEqual([1]);
    expect(h.saver.persistedRevision).toBe(2);
    expect(h.statuses.at(-1)).toBe(SAVED_TEXT);
  });

  it("keeps the change of a sent store that failed for the next flush", async () => {
    const h = harness();
    const sent = deferred<void>();
    const adopted = h.saver.adopt(sent.promise);
    sent.reject(new Error("Belge kaydedilemedi."));
    await expect(adopted).rejects.toThrow("Belge kaydedilemedi.");
    expect(h.statuses.at(-1)).toBe(SAVE_FAILED_TEXT);
    expect(h.saver.persistedRevision).toBe(0);
    await h.saver.flushAll();
    expect(h.stores).toEqual([0]);
    expect(h.saver.persistedRevision).toBe(1);
  });

  it("counts a change made while a sent store is on its way as not yet stored", async () => {
    const h = harness();
    const sent = deferred<void>();
    const adopted = h.saver.adopt(sent.promise);
    h.edit();
    sent.resolve();
    await adopted;
    // The sent store holds the workspace from before the change.
    expect(h.saver.persistedRevision).toBe(1);
    expect(h.statuses.at(-1)).toBe(SAVING_TEXT);
    await vi.advanceTimersByTimeAsync(250);
    expect(h.stores).toEqual([1]);
    expect(h.saver.persistedRevision).toBe(2);
  });
});
