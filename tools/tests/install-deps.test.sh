#!/usr/bin/env bash
# Runs tools/install-deps.sh against a fake dpkg-query and apt-get: a package installed at
# another version than the one recorded warns and installs nothing; a missing one is
# installed by name alone, never pinned.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

cat >"$work/list.txt" <<'LIST'
# comment
alpha 1.0-1
beta  2:3.4-5
gamma 7.0
LIST
# alpha is newer than recorded, beta as recorded, gamma not installed.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
case "${@: -1}" in
  alpha) printf 'install ok installed\t1.0-1+deb12u1' ;;
  beta) printf 'install ok installed\t2:3.4-5' ;;
  *) echo "dpkg-query: no packages found matching ${@: -1}" >&2; exit 1 ;;
esac
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$APT_LOG"
FAKE
printf '#!/usr/bin/env bash\n"$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

fail() { echo "install-deps test: $*" >&2; exit 1; }
run() {
  APT_LOG="$work/apt.log" PATH="$work/bin:$PATH" TELLORA_DEPS_LIST="$work/list.txt" \
    TELLORA_DEPS_SKIP_NPM=1 "$root/tools/install-deps.sh" >"$work/out" 2>"$work/err"
}

run || fail "exited with $? where a version differed"
grep -qx 'warning: alpha 1.0-1+deb12u1 is installed; tested with 1.0-1' "$work/err" \
  || fail "no warning for alpha: $(cat "$work/err")"
grep -q beta "$work/err" && fail "warned about beta, installed as recorded"
grep -qx 'update -q' "$work/apt.log" || fail "apt-get update not run"
grep -Eqx 'install -y -q --no-install-recommends gamma' "$work/apt.log" \
  || fail "gamma not installed by name: $(cat "$work/apt.log")"

# Nothing missing: apt-get is not called at all.
sed -i '/gamma/d' "$work/list.txt"
rm -f "$work/apt.log"
run || fail "exited with $? with nothing missing"
[[ ! -e "$work/apt.log" ]] || fail "apt-get called with nothing missing"
echo "install-deps.sh: every case passed"
