// Applications a page test starts: a store still pending when the test ends must not run
// after the test's page is gone.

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
