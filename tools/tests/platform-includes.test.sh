#!/usr/bin/env bash
# The include check passes on the tree and fails on a GTK, GLib or GIO include planted
# outside the platform layer.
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
mkdir -p "$work/native/tests"
echo '#include <glib.h>' >"$work/native/tests/loop_test.cc"
"$root/tools/check-platform-includes.sh" "$work/native" || {
  echo "platform-includes test: refused GLib in a test" >&2
  exit 1
}
for planted in '#include <gtk/gtk.h>' '#include <glib.h>' '  # include "gio/gio.h"'; do
  echo "$planted" >"$work/native/src/documents/planted.cc"
  if "$root/tools/check-platform-includes.sh" "$work/native" 2>/dev/null; then
    echo "platform-includes test: '$planted' outside platform/ passed" >&2
    exit 1
  fi
done
echo "check-platform-includes.sh: every case passed"
