#!/usr/bin/env bash
# Fails when native code outside native/src/platform/ includes a header of GTK, WebKitGTK,
# libsecret, GIO, libcurl or EGL (through libepoxy), or when the program's own code outside it includes GLib: those
# facilities are reached only through the platform layer. Tests may drive GLib's main loop.
#   tools/check-platform-includes.sh [NATIVE_DIR]
set -euo pipefail
native=${1:-"$(dirname "$0")/../native"}
platform='^\s*#\s*include\s*[<"](gtk|gdk|webkit2|webkit|jsc|libsecret|gio|curl|epoxy)/'
glib='^\s*#\s*include\s*[<"](glib\.h|glib/|glib-object\.h|gobject/)'
offenders=$(
  {
    grep -rEn --include='*.h' --include='*.cc' "$platform" "$native" || true
    [ ! -d "$native/src" ] || grep -rEn --include='*.h' --include='*.cc' "$glib" "$native/src" || true
  } | grep -v "^$native/src/platform/" || true
)
if [ -n "$offenders" ]; then
  echo "Platform headers outside native/src/platform/:" >&2
  echo "$offenders" >&2
  exit 1
fi
