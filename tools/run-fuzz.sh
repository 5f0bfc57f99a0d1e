#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build/fuzz and runs each of them for the given number of seconds (default 60).
# The committed seeds in native/fuzz/corpus/<name> are read only; inputs the fuzzer finds
# go to build/fuzz/corpus/<name>, and a failing input to build/fuzz/artifacts/.
# Exits non-zero when a target finds a crash, a leak or undefined behaviour.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if [[ ! $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi

build=build/fuzz
names=(bounded_json export_html pdf_output instagram_jpeg docx_archive reference_results
  update_signature update_manifest transfer_records callback_head)

CC=clang-14 CXX=clang++-14 cmake -S native -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELLORA_FUZZ=ON -DTELLORA_PROGRAMS=OFF -DTELLORA_TESTS=OFF >/dev/null
cmake --build "$build" --target "${names[@]/#/fuzz_}"

mkdir -p "$build/artifacts"
for name in "${names[@]}"; do
  mkdir -p "$build/corpus/$name"
  echo "== fuzz_$name for ${seconds}s"
  "$build/fuzz_$name" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -print_final_stats=1 -dict="native/fuzz/$name.dict" \
    -artifact_prefix="$build/artifacts/$name-" \
    "$build/corpus/$name" "native/fuzz/corpus/$name"
done
