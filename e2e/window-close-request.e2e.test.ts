/**
 * The harness's window-close request, sent through a relay to a bare window on a private
 * Xvfb: it arrives, and the sender hangs up only once the server has answered it. A busy
 * server reads a client late, and drops what a client that has already gone had sent.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import { requestWindowClose } from "./harness/page";

// A bare Xlib window that prints its id, then a line for each client message it receives.
const BARE_WINDOW = `
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
display = x.XOpenDisplay(None)
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0)
x.XMapWindow(display, window)
x.XSync(display, 0)
print(window, flush=True)
event = (ctypes.c_long * 24)()
while True:
    x.XNextEvent(display, event)
    if ctypes.c_int.from_buffer(event).value == 33:  # ClientMessage
        print("client message", flush=True)
`;

/** The first line of `stream`. */
async function firstLine(stream: NodeJS.ReadableStream): Promise<string> {
  const line = await createInterface({ input: stream })[Symbol.asyncIterator]().next();
  if (line.done) throw new Error("nothing printed");
  return line.value.trim();
}

// A TCP relay to the X server's socket (argv[1]) on the first free display number from 100
// on loopback: prints that display, then, as each client hangs up, whether its last bytes
// had been answered. A process of its own, since the test blocks while the sender runs.
const RELAY = `
const net = require("node:net");
const server = net.createServer((client) => {
  const x = net.connect(process.argv[1]);
  let answered = true;
  client.on("data", (bytes) => { answered = false; x.write(bytes); });
  x.on("data", (bytes) => { answered = true; client.write(bytes); });
  client.on("close", () => { console.log(answered ? "answered" : "unanswered"); x.end(); });
  x.on("close", () => client.destroy());
  client.on("error", () => undefined);
  x.on("error", () => undefined);
});
let number = 100;
server.on("error", () => server.listen(6000 + ++number, "127.0.0.1"));
server.on("listening", () => console.log("127.0.0.1:" + number));
server.listen(6000 + number, "127.0.0.1");
`;

describe("the window-close request", () => {
  const started: ChildProcess[] = [];
  const sessionDisplay = process.env.DISPLAY;
  let relayDisplay: string;
  const hangUps: string[] = [];
  let window: string;
  let received = 0;

  beforeAll(async () => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    started.push(xvfb);
    const number = await firstLine(xvfb.stdio[3] as NodeJS.ReadableStream);
    const bare = spawn("/usr/bin/python3", ["-c", BARE_WINDOW], {
      env: { ...process.env, DISPLAY: `:${number}` },
      stdio: ["ignore", "pipe", "inherit"],
    });
    started.push(bare);
    const lines = createInterface({ input: bare.stdout! });
    window = await new Promise<string>((found) => lines.once("line", found));
    lines.on("line", () => received++);
    const relay = spawn(process.execPath, ["-e", RELAY, `/tmp/.X11-unix/X${number}`], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    started.push(relay);
    const relayLines = createInterface({ input: relay.stdout! });
    relayDisplay = await new Promise<string>((found) => relayLines.once("line", found));
    relayLines.on("line", (line) => hangUps.push(line));
  });

  afterAll(() => {
    process.env.DISPLAY = sessionDisplay;
    for (const child of started.reverse()) child.kill();
  });

  it("arrives, its sender hanging up only once the server has answered", async () => {
    process.env.DISPLAY = relayDisplay;
    try {
      requestWindowClose(window);
    } finally {
      process.env.DISPLAY = sessionDisplay;
    }
    await eventually(() => received, 1);
    await eventually(() => hangUps.length, 1);
    expect(hangUps).toEqual(["answered"]);
  });
});
