#!/usr/bin/env bash
# Writes tests/vectors/update-signatures.json: minisign signatures made with the committed test
# keys of tests/vectors/update-keys (keys without a password, for tests only). Ed25519
# signatures are deterministic, so running it again gives the same file.
#   tools/make-update-vectors.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
keys="$root/tests/vectors/update-keys"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for name in release other; do
  [ -f "$keys/$name.key" ] || minisign -G -W -p "$keys/$name.pub" -s "$keys/$name.key" >/dev/null
done

# sign NAME KEY PAYLOAD COMMENT [-l]: a signature of PAYLOAD's text with trusted COMMENT.
sign() {
  printf '%s' "$3" >"$work/$1.payload"
  minisign -S ${5:-} -s "$keys/$2.key" -m "$work/$1.payload" -x "$work/$1.sig" -t "$4" >/dev/null
}
sign prehashed release "Tellora 0.7.0" "version:0.7.0"
sign legacy release "Tellora 0.7.0" "version:0.7.0" -l
sign other-key other "Tellora 0.7.0" "version:0.7.0"
sign with-fields release "Tellora 0.7.0" $'timestamp:1765800000\tfile:tellora version:v0.7.0'
sign no-version release "Tellora 0.7.0" "timestamp:1765800000"
sign two-versions release "Tellora 0.7.0" "version:0.7.0 version:0.6.0"

node - "$keys" "$work" >"$root/tests/vectors/update-signatures.json" <<'JS'
const fs = require("fs");
const [keys, work] = process.argv.slice(2);
const read = (file) => fs.readFileSync(file, "utf8");
const signature = (name) => read(`${work}/${name}.sig`);
const payload = (name) => read(`${work}/${name}.payload`);
const good = signature("prehashed");
const cases = [
  ["a prehashed (ED) signature", "prehashed", true, "0.7.0"],
  ["a legacy (Ed) signature", "legacy", true, "0.7.0"],
  ["fields around the version, separated by tabs and spaces", "with-fields", true, "v0.7.0"],
  ["no version field", "no-version", true, null],
  ["two version fields", "two-versions", true, null],
  ["another key", "other-key", false, null],
].map(([about, name, verifies, version]) => ({
  about, payload: payload(name), signature: signature(name), verifies, version,
}));
cases.push(
  { about: "one byte of the payload changed", payload: "Tellora 0.7.1", signature: good,
    verifies: false, version: null },
  { about: "the trusted comment edited", payload: "Tellora 0.7.0",
    signature: good.replace("version:0.7.0", "version:0.9.0"), verifies: false, version: null },
  { about: "the signature line of another signature", payload: "Tellora 0.7.0",
    signature: good.replace(good.split("\n")[1], signature("legacy").split("\n")[1]),
    verifies: false, version: null },
);
const unreadable = [
  ["empty", ""],
  ["three lines", good.split("\n").slice(0, 3).join("\n")],
  ["a fifth line", good + "extra\n"],
  ["CR LF line ends", good.replace(/\n/g, "\r\n")],
  ["base64 without padding", good.replace(/=+\n/, "\n")],
  ["no trusted comment prefix", good.replace("trusted comment: ", "trusted: ")],
];
const publicKey = read(`${keys}/release.pub`);
process.stdout.write(JSON.stringify({
  publicKey,
  publicKeyLine: publicKey.split("\n")[1],
  otherPublicKey: read(`${keys}/other.pub`),
  cases,
  unreadable: unreadable.map(([about, signature]) => ({ about, signature })),
}, null, 2) + "\n");
JS
