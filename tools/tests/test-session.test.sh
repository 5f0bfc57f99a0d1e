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
