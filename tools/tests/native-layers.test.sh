#!/usr/bin/env bash
# The layer check passes on the tree, and fails on a subsystem that includes the router, on
# a lower folder that includes a higher one and on a folder the layers do not place.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/tools/check-native-layers.sh" "$root/native"

mkdir -p "$work/native/src"
cp -a "$root/native/src/." "$work/native/src/"
"$root/tools/check-native-layers.sh" "$work/native"

planted="$work/native/src/planted.cc"
for case in 'news:#include "app/router.h"' 'settings:#include "app/router.h"' \
  'documents:  # include "settings/settings_store.h"' 'commands:#include "documents/validation.h"' \
  'unplaced:#include "base/result.h"'; do
  folder=${case%%:*}
  mkdir -p "$work/native/src/$folder"
  planted="$work/native/src/$folder/planted.cc"
  echo "${case#*:}" >"$planted"
  if "$root/tools/check-native-layers.sh" "$work/native" 2>/dev/null; then
    echo "native-layers test: '${case#*:}' in $folder/ passed" >&2
    exit 1
  fi
  rm "$planted"
done
echo '#include "app/router.h"' >"$work/native/src/app/planted.cc"
echo '#include "documents/validation.h"' >"$work/native/src/outputs/planted.cc"
"$root/tools/check-native-layers.sh" "$work/native" || {
  echo "native-layers test: refused an include of a lower folder" >&2
  exit 1
}
echo "check-native-layers.sh: every case passed"
