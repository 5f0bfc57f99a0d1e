// Applications a page test starts: a store still pending when the test ends must not run
// after the test's page is gone.

import { afterEach, beforeEach, vi } from "vitest";
import { loadPageDocument } from "./page-document";

interface Flushable {
  flushWorkspace(): Promise<void>;
}

const started: Flushable[] = [];

/** Remembers an application, to be flushed by `flushStartedApplications`. */
export function trackApplication<T extends Flushable>(application: T): T {
  started.push(application);
  return application;
}

/** Stores what every remembered application still holds, and forgets them; for `afterEach`. */
export async function flushStartedApplications(): Promise<void> {
  await Promise.all(
    started.splice(0).map((application) => application.flushWorkspace().catch(() => undefined)),
  );
}

/**
 * For a test file whose tests start applications: each test gets a fresh page with the
 * console's errors kept quiet, and afterwards its applications are flushed and every mock
 * restored.
 */
export function startApplicationsOnFreshPages(): void {
  beforeEach(() => {
    loadPageDocument();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(async () => {
    await flushStartedApplications();
    vi.restoreAllMocks();
  });
}
