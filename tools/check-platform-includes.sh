#!/usr/bin/env bash
# Fails when native code outside native/src/platform/ includes a header of GTK, WebKitGTK,
# libsecret, GIO or libcurl: those facilities are reached only through the platform layer.
#   tools/check-platform-includes.sh [NATIVE_DIR]
set -euo pipefail
native=${1:-"$(dirname "$0")/../native"}
pattern='^\s*#\s*include\s*[<"](gtk|gdk|webkit2|webkit|jsc|libsecret|gio|curl)/'
if offenders=$(grep -rEn --include='*.h' --include='*.cc' "$pattern" "$native" |
  grep -v "^$native/src/platform/"); then
  echo "Platform headers outside native/src/platform/:" >&2
  echo "$offenders" >&2
  exit 1
fi
