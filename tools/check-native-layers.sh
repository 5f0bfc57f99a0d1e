#!/usr/bin/env bash
# Fails when a folder of native/src includes a header of a folder above it, or of a folder
# this list does not place. Each folder may include its own headers and those of the
# folders on lower lines; folders on one line never include one another. The command
# router (app/) is the top: no subsystem reaches back into it.
#   tools/check-native-layers.sh [NATIVE_DIR]
set -euo pipefail
native=${1:-"$(dirname "$0")/../native"}
layers=(
  "platform"
  "base"
  "commands"
  "documents"
  "services"
  "settings"
  "account"
  "ai"
  "outputs help news blogger updates"
  "conversions"
  "app"
)
offenders=$(
  grep -rEn --include='*.h' --include='*.cc' '^\s*#\s*include\s*"[^/"]+/' "$native/src" |
    awk -v src="$native/src/" -v layers="$(printf '%s\n' "${layers[@]}")" '
      BEGIN {
        n = split(layers, lines, "\n")
        for (i = 1; i <= n; i++) { m = split(lines[i], names, " "); for (k = 1; k <= m; k++) rank[names[k]] = i }
      }
      {
        file = substr($0, 1, index($0, ":") - 1)
        rest = substr($0, length(file) + 2)
        line = substr(rest, 1, index(rest, ":") - 1)
        from = substr(file, length(src) + 1); sub(/\/.*/, "", from)
        to = rest; sub(/^[^"]*"/, "", to); sub(/\/.*/, "", to)
        if (from == to || (!(to in rank) && system("test -d \"" src to "\"") != 0)) next
        if (!(from in rank) || !(to in rank) || rank[to] >= rank[from])
          print substr(file, length(src) - 3) ":" line ": " from " includes " to
      }'
)
if [ -n "$offenders" ]; then
  echo "Includes against the layers of native/src (see tools/check-native-layers.sh):" >&2
  echo "$offenders" >&2
  exit 1
fi
