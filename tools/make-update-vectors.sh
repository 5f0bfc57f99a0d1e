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
# The trusted comment's fields are separated by tabs, as in minisign's own comment.
sign with-fields release "Tellora 0.7.0" $'timestamp:1765800000\tfile:tellora-0.7.0\tversion:v0.7.0'
sign in-file-name release "Tellora 0.7.0" $'timestamp:1765800000\tfile:tellora version:0.7.0'
sign no-version release "Tellora 0.7.0" "timestamp:1765800000"
sign two-versions release "Tellora 0.7.0" $'version:0.7.0\tversion:0.6.0'

# Installers: a program file's header (ELF64, little-endian, position-independent, MACHINE)
# followed by a marker.
program() {
  node -e '
    const header = Buffer.alloc(64);
    Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1]).copy(header);
    header.writeUInt16LE(3, 16);
    header.writeUInt16LE(Number(process.argv[1]), 18);
    header.writeUInt32LE(1, 20);
    process.stdout.write(Buffer.concat([header, Buffer.from(process.argv[2])]));
  ' "$1" "$2"
}
# sign_installer NAME MACHINE VERSION-COMMENT
sign_installer() {
  program "$2" "tellora installer marker" >"$work/$1.payload"
  minisign -S -s "$keys/release.key" -m "$work/$1.payload" -x "$work/$1.sig" -t "$3" >/dev/null
}
sign_installer x86-64 62 $'timestamp:1765800000\tversion:0.7.0'
sign_installer aarch64 183 "version:0.7.0"
sign_installer newer-version 62 "version:0.7.1"
printf '#!/bin/sh\necho tellora\n' >"$work/script.payload"
minisign -S -s "$keys/release.key" -m "$work/script.payload" -x "$work/script.sig" \
  -t "version:0.7.0" >/dev/null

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
  ["fields around the version, separated by tabs", "with-fields", true, "v0.7.0"],
  ["a version after a space within another field", "in-file-name", true, null],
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
const installer = (about, name, accepted) => ({
  about,
  payloadBase64: fs.readFileSync(`${work}/${name}.payload`).toString("base64"),
  signature: signature(name),
  accepted,
});
const installers = [
  installer("an x86-64 program signed for 0.7.0", "x86-64", true),
  installer("an aarch64 program", "aarch64", false),
  installer("a script", "script", false),
  installer("a program signed for 0.7.1", "newer-version", false),
];
const publicKey = read(`${keys}/release.pub`);
process.stdout.write(JSON.stringify({
  publicKey,
  publicKeyLine: publicKey.split("\n")[1],
  otherPublicKey: read(`${keys}/other.pub`),
  cases,
  unreadable: unreadable.map(([about, signature]) => ({ about, signature })),
  installers,
}, null, 2) + "\n");
JS
