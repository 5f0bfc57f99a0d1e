#!/usr/bin/env bash
# The display tools/with-test-session starts has key autorepeat off: a key held past the
# repeat delay, as a loaded machine can make one, must not type its letter again.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

probe='
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
class State(ctypes.Structure):
    _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
                ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
                ("auto_repeats", ctypes.c_char * 32)]
state = State()
x.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(State)]
x.XGetKeyboardControl(x.XOpenDisplay(None), ctypes.byref(state))
print("on" if state.global_auto_repeat else "off")
'
repeat=$(env -u DISPLAY -u TELLORA_TEST_SESSION "$root/tools/with-test-session" \
  /usr/bin/python3 -c "$probe" 2>/dev/null)
if [[ $repeat != off ]]; then
  echo "FAIL: key autorepeat in the test session is '$repeat', not off" >&2
  exit 1
fi
echo "ok: the test session's display has key autorepeat off"

# Its key map is Turkish: every letter the tests type is a key of its own, so that xdotool
# never remaps a spare key for one (a busy server applied that remap after the press, and the
# letter was lost). The map holds once a client has come and gone: a server that reset then
# would be back on its default map.
keys='
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
display = x.XOpenDisplay(None)
names = ["i", "idotless", "Iabovedot", "I", "scedilla", "odiaeresis", "gbreve", "udiaeresis",
         "ccedilla", "Scedilla", "at", "slash", "colon"]
print(" ".join(n for n in names if x.XKeysymToKeycode(display, x.XStringToKeysym(n.encode())) == 0))
'
missing=$(env -u DISPLAY -u TELLORA_TEST_SESSION "$root/tools/with-test-session" \
  bash -c '/usr/bin/python3 -c "$1" >/dev/null; /usr/bin/python3 -c "$1"' - "$keys" 2>/dev/null)
if [[ -n $missing ]]; then
  echo "FAIL: the test session's key map has no key for: $missing" >&2
  exit 1
fi
echo "ok: the test session's key map has a key for each letter the tests type"
