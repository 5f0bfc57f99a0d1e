#!/usr/bin/env bash
# The include check passes on the tree and fails on a GTK include planted outside the
# platform layer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/tools/check-platform-includes.sh" "$root/native"

mkdir -p "$work/native/src/platform" "$work/native/src/documents"
echo '#include <gtk/gtk.h>' >"$work/native/src/platform/window.cc"
"$root/tools/check-platform-includes.sh" "$work/native" || {
  echo "platform-includes test: refused a GTK include inside platform/" >&2
  exit 1
}
echo '#include <gtk/gtk.h>' >"$work/native/src/documents/planted.cc"
if "$root/tools/check-platform-includes.sh" "$work/native" 2>/dev/null; then
  echo "platform-includes test: a GTK include outside platform/ passed" >&2
  exit 1
fi
echo "check-platform-includes.sh: every case passed"
