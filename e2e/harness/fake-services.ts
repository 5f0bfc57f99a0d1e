/**
 * The scripted fake services program (tests/fake-services/fake-services.mjs) for one test
 * file: http and https on free loopback ports, a certificate for the given hosts from a test
 * CA, recorded requests and scripted replies. `programEnv` is what tellora-automation needs to
 * send those hosts to it.
 */
import { spawn } from "node:child_process";
import { request } from "node:http";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { ROOT } from "./app";

export interface FakeReply {
  status?: number;
  headers?: Array<[string, string]>;
  body?: string;
  /** A file whose bytes are the body, read when answering. */
  bodyFile?: string;
  chunked?: boolean;
  /** The body sent `bytes` at a time, `everyMs` apart. */
  pace?: { bytes: number; everyMs: number };
  hold?: boolean;
  drop?: boolean;
  repeat?: boolean;
  /** Reply headers copied from the request: "header:NAME" or "path-tail". */
  echo?: Array<[string, string]>;
  /** Answers 401 (the reply stays queued) unless Authorization is "Bearer " and this. */
  bearer?: string;
}

export interface RecordedRequest {
  scheme: string;
  method: string;
  path: string;
  query: string;
  headers: Array<[string, string]>;
  body: string;
}

export interface FakeServices {
  programEnv: Record<string, string>;
  /** The plain http port: services saved as http://127.0.0.1:PORT/… reach the fake there. */
  httpPort: number;
  /** With `host`, only requests naming that host (Host header) get these replies. */
  script(method: string, path: string, replies: FakeReply[], host?: string): Promise<void>;
  requests(): Promise<RecordedRequest[]>;
  waitFor(count: number): Promise<RecordedRequest[]>;
  held(): Promise<number>;
  /** Requests whose client left before their answer. */
  dropped(): Promise<number>;
  release(path?: string): Promise<void>;
  reset(): Promise<void>;
  /** Google's consent page for `url`, then the browser's connections back to the loopback. */
  googleBrowse(url: string, steps: string[]): Promise<GoogleBrowse>;
  /** The refresh and access tokens the fake Google issued. */
  googleTokens(): Promise<{ refreshTokens: string[]; accessTokens: string[] }>;
  stop(): void;
}

export interface GoogleBrowse {
  problems: string[];
  port: number;
  /** What each connection received, or "refused". */
  answers: string[];
}

export async function startFakeServices(
  hosts: string[],
  options: { httpPort?: number } = {},
): Promise<FakeServices> {
  const fixed = options.httpPort === undefined ? [] : ["--http-port", String(options.httpPort)];
  const child = spawn(
    "node",
    [join(ROOT, "tests/fake-services/fake-services.mjs"), "--hosts", hosts.join(","), ...fixed],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise<string>((done, fail) => {
    lines.once("line", done);
    child.once("exit", (code) => fail(new Error(`the fake services ended (${code}) at start`)));
  });
  const started = JSON.parse(first) as { httpPort: number; httpsPort: number; ca: string };
  const folder = mkdtempSync(join(tmpdir(), "tellora-services-"));
  const servicesFile = join(folder, "services.json");
  writeFileSync(
    servicesFile,
    JSON.stringify(Object.fromEntries(hosts.map((h) => [h, `127.0.0.1:${started.httpsPort}`]))),
  );
  // A connection of its own for each call: fetch reuses an idle kept-alive one, which the
  // fake may be closing at that moment on a loaded machine ("other side closed").
  const control = (method: string, path: string, body?: unknown): Promise<unknown> =>
    new Promise((done, fail) => {
      const text = body === undefined ? "" : JSON.stringify(body);
      const headers = body === undefined ? {} : { "content-type": "application/json" };
      const call = request(
        { host: "127.0.0.1", port: started.httpPort, method, path, headers, agent: false },
        (reply) => {
          const chunks: Buffer[] = [];
          reply.on("data", (chunk: Buffer) => chunks.push(chunk));
          reply.on("error", fail);
          reply.on("end", () => {
            const status = reply.statusCode ?? 0;
            if (status < 200 || status > 299) {
              fail(new Error(`fake services control call failed: ${path}`));
            } else {
              done(JSON.parse(Buffer.concat(chunks).toString("utf8")));
            }
          });
        },
      );
      call.on("error", fail);
      call.end(text);
    });
  return {
    programEnv: { TELLORA_TEST_SERVICES: servicesFile, TELLORA_TEST_CA: started.ca },
    httpPort: started.httpPort,
    script: async (method, path, replies, host) => {
      await control("POST", "/_fake/script", { method, path, host, replies });
    },
    requests: async () => (await control("GET", "/_fake/requests")) as RecordedRequest[],
    waitFor: async (count) =>
      (await control("POST", "/_fake/wait", { count, timeoutMs: 20_000 })) as RecordedRequest[],
    held: async () => ((await control("GET", "/_fake/held")) as { held: number }).held,
    dropped: async () => ((await control("GET", "/_fake/dropped")) as { dropped: number }).dropped,
    release: async (path) => {
      await control("POST", "/_fake/release", path ? { path } : {});
    },
    reset: async () => {
      await control("POST", "/_fake/reset", {});
    },
    googleBrowse: async (url, steps) =>
      (await control("POST", "/_fake/google/browse", { url, steps })) as GoogleBrowse,
    googleTokens: async () =>
      (await control("GET", "/_fake/google")) as {
        refreshTokens: string[];
        accessTokens: string[];
      },
    stop: () => {
      child.stdin.end();
      child.kill("SIGTERM");
    },
  };
}
