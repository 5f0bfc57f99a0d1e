#!/usr/bin/env bash
# Installs the Debian packages of deps/debian-packages.txt that are missing, by name from
# the suite, then the npm packages of package-lock.json when they are missing.
#
# The list records the version each package was tested with. Debian's archive keeps only
# the newest version of a package in a suite, so an exact pin would break every fresh
# machine after the first security update: a differing installed version only warns.
set -euo pipefail
cd "$(dirname "$0")/.."

list=${TELLORA_DEPS_LIST:-deps/debian-packages.txt}
missing=()
while read -r name tested _; do
  [[ -n "$name" ]] || continue
  status=$(dpkg-query -W -f='${Status}\t${Version}' "$name" 2>/dev/null || true)
  if [[ "${status%%$'\t'*}" != "install ok installed" ]]; then
    missing+=("$name")
  elif ! dpkg --compare-versions "${status#*$'\t'}" eq "$tested"; then
    echo "warning: $name ${status#*$'\t'} is installed; tested with $tested" >&2
  fi
done < <(grep -Ev '^\s*(#|$)' "$list")

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[[ -z "${TELLORA_DEPS_SKIP_NPM:-}" ]] || exit 0
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js 20 and npm are needed to build the page; this machine has neither." >&2
  exit 1
fi
# A changed patch of patches/ applies only to a fresh copy of its package, so it reinstalls too.
stamp=node_modules/.package-lock.json
if [[ ! -f $stamp ]] || [[ package-lock.json -nt $stamp ]] ||
  [[ -n $(find patches -type f -newer "$stamp" -print -quit) ]]; then
  npm ci --no-audit --no-fund
fi
