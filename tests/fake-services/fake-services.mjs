#!/usr/bin/env node
/**
 * Scripted fake of the program's outside services, for the native and end-to-end suites.
 * Node built-ins only.
 *
 *   node tests/fake-services/fake-services.mjs [--hosts a.example,b.example] [--ca DIR]
 *                                             [--lifetime SECONDS] [--http-port PORT]
 *
 * Listens on 127.0.0.1 on two free ports (plain http on PORT when given: a local runtime's
 * fixed port), plain http and https, and prints one JSON line:
 * {"httpPort", "httpsPort", "ca"}. The https certificate names every host of --hosts (and
 * 127.0.0.1); it is signed by a test CA made with the openssl CLI in DIR (kept and reused
 * when DIR already holds ca.pem and ca.key), or in a fresh temporary folder. "ca" is the
 * CA certificate's path, for the client to trust.
 *
 * Every request on either port is recorded (scheme, method, path, query, headers in
 * arrival order, body) and answered from the script of its method and path; an unscripted
 * request gets 404 with an empty body. The control API lives on the plain http port under
 * "/_fake/" and is never recorded:
 *   POST /_fake/script   {"method", "path", "host"?, "replies": [Reply, ...]}  queue replies
 *   GET  /_fake/requests                                          the recorded requests
 *   POST /_fake/wait     {"count", "timeoutMs"}    answers the records once count arrived
 *   GET  /_fake/held                                        {"held": n} replies held now
 *   GET  /_fake/dropped      {"dropped": n} requests whose client left before the answer
 *   POST /_fake/release  {"path"?}          releases held replies (all, or of that path)
 *   POST /_fake/reset                 clears scripts and records, drops held connections
 * Reply: {"status", "headers": [[name, value], ...], "body" (text), "bodyBase64",
 *         "bodyFile" (a file's bytes, read when answering: bodies too large for the control
 *         API), "chunked" (no declared length; sent in two pieces), "pace": {"bytes",
 *         "everyMs"} (the body sent that many bytes at a time with a pause between),
 *         "hold" (wait for a release), "drop" (close the connection without an answer),
 *         "repeat" (stays in the queue), "bearer" (a token: a request whose Authorization is
 *         not "Bearer " and the token gets 401 with an empty body, and the reply stays queued)}.
 * A reply with "headers" naming "content-length" sends that header as given.
 * "echo": [[name, "header:NAME" | "path-tail"], ...] adds reply headers copied from the
 * request (a header's value, or the last path segment), for values the client makes up.
 * A script path ending in "*" answers every path with that prefix that has no own script.
 * A script with "host" answers only requests whose Host header names that host (any port),
 * before the scripts without one, so hosts sharing the https port get their own replies.
 *
 * Google's token endpoint (POST /token of any host) answers as Google does when no script
 * is queued for it: it accepts only the test client (GOOGLE_CLIENT), an authorization code
 * once, with the PKCE verifier whose SHA-256 is the code's challenge and the code's
 * redirect_uri, and refresh tokens it issued. A code comes from
 *   POST /_fake/google/authorize {"url"}   the consent page: checks the address's nine
 *        pairs, issues a code for its challenge and redirect_uri; answers {"problems": [...],
 *        "code", "port", "state"}
 *   POST /_fake/google/browse {"url", "steps": [...]}   the consent page, then the browser
 *        going back to the loopback redirect: one raw TCP connection per step, all opened at
 *        once in order ("silent" sends nothing, "favicon", "http10", "wrongState", "denied",
 *        "code": the redirect with 5 kB of cookies, sent in pieces); answers {"problems",
 *        "port", "answers": [the text each connection received, or "refused"]}
 *   GET  /_fake/google                     {"refreshTokens": [...], "accessTokens": [...]}
 *
 * The process ends by itself after --lifetime seconds (default 900) and when its standard
 * input closes, so a test that dies leaves nothing running. Request bodies are bounded.
 */
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import https from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

const MAX_BODY = 4 * 1024 * 1024;

function option(name, fallback) {
  const index = process.argv.indexOf(name);
  return index >= 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}

const hosts = option("--hosts", "")
  .split(",")
  .map((host) => host.trim())
  .filter(Boolean);
const lifetime = Number(option("--lifetime", "900"));
const fixedHttpPort = Number(option("--http-port", "0"));
const caDir = option("--ca", "") || mkdtempSync(join(tmpdir(), "tellora-fake-ca-"));

function openssl(args) {
  execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
}

/** The test CA in `dir` (made once) and a certificate for the hosts signed by it. */
function makeCertificates(dir) {
  mkdirSync(dir, { recursive: true });
  const caCert = join(dir, "ca.pem");
  const caKey = join(dir, "ca.key");
  if (!existsSync(caCert) || !existsSync(caKey)) {
    openssl([
      "req",
      "-x509",
      "-newkey",
      "ec",
      "-pkeyopt",
      "ec_paramgen_curve:prime256v1",
      "-nodes",
      "-keyout",
      caKey,
      "-out",
      caCert,
      "-days",
      "2",
      "-subj",
      "/CN=Tellora Test CA",
      "-addext",
      "basicConstraints=critical,CA:TRUE",
      "-addext",
      "keyUsage=critical,keyCertSign,cRLSign",
    ]);
  }
  const work = mkdtempSync(join(tmpdir(), "tellora-fake-cert-"));
  const key = join(work, "server.key");
  const csr = join(work, "server.csr");
  const cert = join(work, "server.pem");
  const ext = join(work, "server.ext");
  const names = [...hosts.map((host) => `DNS:${host}`), "IP:127.0.0.1"].join(",");
  writeFileSync(
    ext,
    `basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=${names}\n`,
  );
  openssl([
    "req",
    "-new",
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:prime256v1",
    "-nodes",
    "-keyout",
    key,
    "-out",
    csr,
    "-subj",
    `/CN=${hosts[0] ?? "127.0.0.1"}`,
  ]);
  openssl([
    "x509",
    "-req",
    "-in",
    csr,
    "-CA",
    caCert,
    "-CAkey",
    caKey,
    "-CAcreateserial",
    "-out",
    cert,
    "-days",
    "2",
    "-extfile",
    ext,
  ]);
  return { caCert, key: readFileSync(key), cert: readFileSync(cert) };
}

/** The Google client that tellora-automation and the native tests carry. */
const GOOGLE_CLIENT = {
  id: "tellora-e2e-client.apps.googleusercontent.com",
  secret: "tellora-e2e-secret",
};
const google = { codes: new Map(), refreshTokens: new Set(), accessTokens: new Set() };

function base64url(bytes) {
  return Buffer.from(bytes)
    .toString("base64")
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

/** Checks a consent-page address and issues a code for it. */
function googleAuthorize(address) {
  const url = new URL(address);
  const pairs = [...url.searchParams];
  const get = (name) => url.searchParams.get(name) ?? "";
  const names = pairs.map(([name]) => name).join(",");
  const problems = [];
  const expect = (ok, what) => ok || problems.push(what);
  expect(
    names ===
      "client_id,redirect_uri,response_type,scope,access_type,prompt,state,code_challenge,code_challenge_method",
    `pairs ${names}`,
  );
  expect(url.origin + url.pathname === "https://accounts.google.com/o/oauth2/v2/auth", "endpoint");
  expect(get("client_id") === GOOGLE_CLIENT.id, "client_id");
  expect(
    /^http:\/\/127\.0\.0\.1:[1-9][0-9]{0,4}\/oauth\/callback$/.test(get("redirect_uri")),
    "redirect_uri",
  );
  expect(address.includes("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), "redirect_uri encoding");
  expect(get("response_type") === "code", "response_type");
  expect(get("scope") === "https://www.googleapis.com/auth/blogger", "scope");
  expect(get("access_type") === "offline", "access_type");
  expect(get("prompt") === "consent", "prompt");
  expect(/^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/.test(get("state")), "state");
  expect(/^[A-Za-z0-9_-]{43}$/.test(get("code_challenge")), "code_challenge");
  expect(get("code_challenge_method") === "S256", "code_challenge_method");
  const code = `4/${base64url(randomBytes(24))}`;
  google.codes.set(code, { challenge: get("code_challenge"), redirectUri: get("redirect_uri") });
  const port = Number(new URL(get("redirect_uri") || "http://127.0.0.1:1").port);
  return { problems, code, port, state: get("state") };
}

/** One browser connection to the loopback redirect: what it received, or "refused". */
function browserConnection(port, pieces) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect({ host: "127.0.0.1", port });
    socket.setTimeout(30_000, () => socket.destroy());
    socket.on("connect", async () => {
      for (const piece of pieces) {
        socket.write(piece);
        await new Promise((done) => setTimeout(done, 5));
      }
    });
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("error", () =>
      resolve(chunks.length ? Buffer.concat(chunks).toString("utf8") : "refused"),
    );
    socket.on("close", () => resolve(Buffer.concat(chunks).toString("utf8")));
  });
}

/** The browser's way back from the consent page, connection by connection. */
async function googleBrowse(address, steps) {
  const page = googleAuthorize(address);
  const callback = (query, version = "HTTP/1.1") =>
    `GET /oauth/callback?${query} ${version}\r\nHost: 127.0.0.1:${page.port}\r\n`;
  const cookies = `Cookie: ${Array.from({ length: 50 }, (_, i) => `dev${i}=${"c".repeat(96)}`).join("; ")}\r\n`;
  const requests = {
    silent: [],
    favicon: [`GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:${page.port}\r\n\r\n`],
    http10: [callback(`state=${page.state}&code=${page.code}`, "HTTP/1.0") + "\r\n"],
    wrongState: [callback(`state=${"0".repeat(32)}&code=${page.code}`) + "\r\n"],
    denied: [callback(`error=access_denied&state=${page.state}`) + "\r\n"],
    code: (() => {
      const whole =
        callback(`state=${page.state}&code=${encodeURIComponent(page.code)}&scope=x`) +
        cookies +
        "\r\n";
      const pieces = [];
      for (let at = 0; at < whole.length; at += 900) pieces.push(whole.slice(at, at + 900));
      return pieces;
    })(),
  };
  const connections = [];
  for (const step of steps) {
    connections.push(browserConnection(page.port, requests[step] ?? []));
    await new Promise((done) => setTimeout(done, 20)); // accepted in this order
  }
  return { problems: page.problems, port: page.port, answers: await Promise.all(connections) };
}

/** Google's answer to a token request; null when the request is no token request. */
function googleToken(body) {
  const form = new URLSearchParams(body.toString("utf8"));
  const refuse = { status: 400, body: JSON.stringify({ error: "invalid_grant" }) };
  if (form.get("client_id") !== GOOGLE_CLIENT.id)
    return { status: 401, body: '{"error":"invalid_client"}' };
  if (form.get("client_secret") !== GOOGLE_CLIENT.secret)
    return { status: 401, body: '{"error":"invalid_client"}' };
  const access = `ya29.${base64url(randomBytes(24))}`;
  if (form.get("grant_type") === "authorization_code") {
    const issued = google.codes.get(form.get("code") ?? "");
    if (!issued) return refuse;
    google.codes.delete(form.get("code"));
    const challenge = base64url(
      createHash("sha256")
        .update(form.get("code_verifier") ?? "")
        .digest(),
    );
    if (challenge !== issued.challenge || form.get("redirect_uri") !== issued.redirectUri)
      return refuse;
    const refresh = `1//${base64url(randomBytes(30))}`;
    google.refreshTokens.add(refresh);
    google.accessTokens.add(access);
    return {
      status: 200,
      body: JSON.stringify({
        access_token: access,
        expires_in: 3599,
        refresh_token: refresh,
        scope: "https://www.googleapis.com/auth/blogger",
        token_type: "Bearer",
      }),
    };
  }
  if (
    form.get("grant_type") === "refresh_token" &&
    google.refreshTokens.has(form.get("refresh_token"))
  ) {
    google.accessTokens.add(access);
    return {
      status: 200,
      body: JSON.stringify({ access_token: access, expires_in: 3599, token_type: "Bearer" }),
    };
  }
  return refuse;
}

const scripts = new Map(); // "METHOD host path" -> [reply, ...]; host "" for any
let records = [];
let held = []; // {path, reply, respond}
let waiters = []; // {count, done}
let dropped = 0;

function scriptKey(method, host, path) {
  return `${method.toUpperCase()} ${(host ?? "").toLowerCase()} ${path}`;
}

/** The Host header's name without its port, lower-cased. */
function hostOf(req) {
  const header = String(req.headers.host ?? "").toLowerCase();
  return header.startsWith("[") ? header.slice(0, header.indexOf("]") + 1) : header.split(":")[0];
}

function scriptFor(method, host, path) {
  for (const scope of host ? [host, ""] : [""]) {
    const key = scriptKey(method, scope, path);
    const own = scripts.get(key);
    if (own && own.length > 0) return own;
    for (const [pattern, queue] of scripts) {
      if (pattern.endsWith("*") && key.startsWith(pattern.slice(0, -1))) return queue;
    }
  }
  return undefined;
}

function nextReply(method, host, path, authorization) {
  const queue = scriptFor(method, host, path);
  if (!queue || queue.length === 0) return { status: 404, body: "" };
  const reply = queue[0];
  if (typeof reply.bearer === "string" && authorization !== `Bearer ${reply.bearer}`) {
    return { status: 401, body: "" };
  }
  if (!reply.repeat) queue.shift();
  return reply;
}

function answer(req, res, reply) {
  if (reply.drop) {
    res.droppedHere = true;
    req.socket.destroy();
    return;
  }
  const body = reply.bodyFile
    ? readFileSync(reply.bodyFile)
    : reply.bodyBase64
      ? Buffer.from(reply.bodyBase64, "base64")
      : Buffer.from(reply.body ?? "", "utf8");
  const headers = reply.headers ?? [];
  const declares = headers.some(([name]) => name.toLowerCase() === "content-length");
  res.statusCode = reply.status ?? 200;
  for (const [name, value] of headers) res.appendHeader(name, value);
  for (const [name, source] of reply.echo ?? []) {
    const value = source.startsWith("header:")
      ? req.headers[source.slice("header:".length).toLowerCase()]
      : source === "path-tail"
        ? req.url.split("?")[0].split("/").pop()
        : undefined;
    if (typeof value === "string") res.appendHeader(name, value);
  }
  if (!declares && !reply.chunked) res.setHeader("content-length", body.length);
  if (reply.pace) {
    sendPaced(res, body, reply.pace);
  } else if (reply.chunked) {
    const half = Math.floor(body.length / 2);
    res.write(body.subarray(0, half));
    setTimeout(() => res.end(body.subarray(half)), 10);
  } else {
    res.end(body);
  }
}

/** Sends `body` in pieces of `bytes`, `everyMs` apart, until done or the client has left. */
function sendPaced(res, body, { bytes, everyMs }) {
  const size = Math.max(1, Number(bytes) || 1);
  let at = 0;
  const next = () => {
    if (res.destroyed) return;
    const piece = body.subarray(at, at + size);
    at += piece.length;
    if (at >= body.length) {
      res.end(piece);
      return;
    }
    res.write(piece);
    setTimeout(next, Number(everyMs) || 0);
  };
  next();
}

function notifyWaiters() {
  waiters = waiters.filter((waiter) => {
    if (records.length < waiter.count) return true;
    waiter.done();
    return false;
  });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function sendJson(res, value, status = 200) {
  const text = JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json" });
  res.end(text);
}

async function control(req, res, url, body) {
  const input = body.length ? JSON.parse(body.toString("utf8")) : {};
  switch (`${req.method} ${url.pathname}`) {
    case "POST /_fake/script": {
      const key = scriptKey(input.method ?? "POST", input.host, input.path);
      scripts.set(key, [...(scripts.get(key) ?? []), ...(input.replies ?? [])]);
      return sendJson(res, { ok: true });
    }
    case "GET /_fake/requests":
      return sendJson(res, records);
    case "POST /_fake/wait": {
      const deadline = Math.min(Number(input.timeoutMs ?? 10_000), 60_000);
      await new Promise((done) => {
        const timer = setTimeout(done, deadline);
        waiters.push({
          count: Number(input.count ?? 1),
          done: () => (clearTimeout(timer), done()),
        });
        notifyWaiters();
      });
      return sendJson(res, records);
    }
    case "POST /_fake/google/authorize":
      return sendJson(res, googleAuthorize(String(input.url ?? "")));
    case "POST /_fake/google/browse":
      return sendJson(res, await googleBrowse(String(input.url ?? ""), input.steps ?? []));
    case "GET /_fake/google":
      return sendJson(res, {
        refreshTokens: [...google.refreshTokens],
        accessTokens: [...google.accessTokens],
      });
    case "GET /_fake/held":
      return sendJson(res, { held: held.length });
    case "GET /_fake/dropped":
      return sendJson(res, { dropped });
    case "POST /_fake/release": {
      const releasing = held.filter((entry) => !input.path || entry.path === input.path);
      held = held.filter((entry) => !releasing.includes(entry));
      for (const entry of releasing) entry.respond();
      return sendJson(res, { released: releasing.length });
    }
    case "POST /_fake/reset":
      scripts.clear();
      records = [];
      dropped = 0;
      for (const entry of held) entry.drop();
      held = [];
      return sendJson(res, { ok: true });
    default:
      return sendJson(res, { error: "unknown control call" }, 404);
  }
}

function handler(scheme) {
  return async (req, res) => {
    const url = new URL(req.url ?? "/", "http://fake.invalid");
    let body;
    try {
      body = await readBody(req);
    } catch {
      return;
    }
    if (scheme === "http" && url.pathname.startsWith("/_fake/")) {
      try {
        await control(req, res, url, body);
      } catch (error) {
        sendJson(res, { error: String(error) }, 400);
      }
      return;
    }
    const headers = [];
    for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) {
      headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    }
    records.push({
      scheme,
      method: req.method,
      path: url.pathname,
      query: url.search.replace(/^\?/, ""),
      headers,
      body: body.toString("utf8"),
      bodyBase64: body.toString("base64"),
    });
    notifyWaiters();
    const scripted = scriptFor(req.method ?? "GET", hostOf(req), url.pathname);
    const reply =
      scheme === "https" && req.method === "POST" && url.pathname === "/token" && !scripted?.length
        ? googleToken(body)
        : nextReply(req.method ?? "GET", hostOf(req), url.pathname, req.headers.authorization);
    res.on("close", () => {
      // Only a client that left counts; the fake's own drops and resets do not.
      if (!res.writableFinished && !res.droppedHere) dropped++;
    });
    if (reply.hold) {
      held.push({
        path: url.pathname,
        respond: () => answer(req, res, reply),
        drop: () => {
          res.droppedHere = true;
          req.socket.destroy();
        },
      });
      return;
    }
    answer(req, res, reply);
  };
}

function listen(server, port = 0) {
  return new Promise((resolve, reject) => {
    // A taken fixed port must end the program with a clear message, not a stack trace.
    server.once("error", (error) =>
      reject(new Error(`cannot listen on 127.0.0.1:${port}: ${error.code ?? error.message}`)),
    );
    server.listen(port, "127.0.0.1", () => resolve(server.address().port));
  });
}

const { caCert, key, cert } = makeCertificates(caDir);
const plain = http.createServer(handler("http"));
const secure = https.createServer({ key, cert }, handler("https"));
let httpPort;
let httpsPort;
try {
  [httpPort, httpsPort] = await Promise.all([listen(plain, fixedHttpPort), listen(secure)]);
} catch (error) {
  process.stderr.write(`fake services: ${error.message}\n`);
  process.exit(2);
}
process.stdout.write(`${JSON.stringify({ httpPort, httpsPort, ca: caCert })}\n`);

const end = () => process.exit(0);
setTimeout(end, lifetime * 1000).unref();
process.stdin.on("end", end);
process.stdin.on("close", end);
process.stdin.resume();
