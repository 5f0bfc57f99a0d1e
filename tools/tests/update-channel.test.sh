#!/usr/bin/env bash
# The update channel's two build settings: neither gives an unconfigured build, one without
# the other stops the configuration, both land in a header in the build folder only.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configure() {
  local folder="$work/$1"
  shift
  cmake -S "$root/native" -B "$folder" -DTELLORA_PROGRAMS=OFF -DTELLORA_TESTS=OFF "$@" \
    >"$folder.log" 2>&1
}
header() { cat "$work/$1/generated/config/update_channel.h"; }

configure none
grep -q 'kUpdateEndpoint = R"channel()channel"' <(header none)
grep -q 'kUpdatePublicKey = R"channel()channel"' <(header none)

endpoint=https://updates.example/tellora/manifest.json
pubkey=dW50cnVzdGVkIGNvbW1lbnQ6IHRlc3QK
configure both -DTELLORA_UPDATE_ENDPOINT=$endpoint -DTELLORA_UPDATE_PUBKEY=$pubkey
grep -qF "R\"channel($endpoint)channel\"" <(header both)
grep -qF "R\"channel($pubkey)channel\"" <(header both)
if grep -rqF "$pubkey" "$root/native" "$root/tests"; then
  echo "update-channel test: the key reached the sources" >&2
  exit 1
fi

for half in endpoint pubkey; do
  setting="-DTELLORA_UPDATE_${half^^}=${!half}"
  if configure "$half" "$setting"; then
    echo "update-channel test: $setting alone configured" >&2
    exit 1
  fi
  grep -q "is set without" "$work/$half.log"
done
echo "update-channel.test.sh: every case passed"
