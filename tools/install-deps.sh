#!/usr/bin/env bash
# Installs the Debian packages of deps/debian-packages.txt that are missing or at
# another version, then the npm packages of package-lock.json when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
while read -r spec; do
  name=${spec%%=*}
  want=${spec#*=}
  have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null || true)
  [[ "$have" == "install ok installed $want" ]] || missing+=("$spec")
done < <(grep -Ev '^\s*(#|$)' deps/debian-packages.txt)

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js 20 and npm are needed to build the page; this machine has neither." >&2
  exit 1
fi
if [[ ! -f node_modules/.package-lock.json ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi
