#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build/fuzz and runs them side by side, one per core:
#   tools/run-fuzz.sh [SECONDS]      each target for SECONDS (default 60)
#   tools/run-fuzz.sh --runs COUNT   each target until it has run COUNT inputs
# Target names after either form run only those targets.
# FUZZ_JOBS sets how many run at once (default: the machine's cores, from nproc).
# The committed seeds in native/fuzz/corpus/<name> are read only; inputs the fuzzer finds
# go to build/fuzz/corpus/<name>, a failing input to build/fuzz/artifacts/, and a target's
# output to build/fuzz/logs/<name>.log. The end is a table of the inputs each target ran and
# its time. Exits non-zero when a target finds a crash, a leak, undefined behaviour or an
# input that takes longer than 10 s.
#
# `make test` gives each target 30 s, as when there were ten of them run one after another
# (5 minutes). Side by side on a 2-core CI machine the seventeen take 9 rounds of 30 s, about
# 4.5 minutes: each keeps the time it had, and a machine with more cores is done sooner.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [seconds per target | --runs inputs per target] [target...]" >&2
  exit 2
}

limit=(-max_total_time=60)
if [[ ${1:-} == --runs ]]; then
  [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage
  limit=(-runs="$2")
  shift 2
elif [[ ${1:-} =~ ^[0-9] ]]; then
  [[ $1 =~ ^[1-9][0-9]*$ ]] || usage
  limit=(-max_total_time="$1")
  shift
fi
jobs=${FUZZ_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage

build=build/fuzz
# Targets that read scripted replies (native/fuzz/reply_script.h) also take the frame's words.
replies=(ai_replies blogger_replies help_replies google_token account_replies news_replies)
# The slowest first, so that with --runs those side by side end near together.
names=("${replies[@]}" http_reply bounded_json update_manifest reference_results docx_archive
  transfer_records callback_head update_signature export_html pdf_output instagram_jpeg)
if (($#)); then
  for name in "$@"; do
    [[ " ${names[*]} " == *" $name "* ]] || { echo "no fuzz target $name" >&2; usage; }
  done
  names=("$@")
fi

# Batches of files, as the test build compiles them: the sanitized -O2 compile of the Asio,
# JSON and fmt templates that most files instantiate is then done once a batch.
CC=clang-14 CXX=clang++-14 cmake -S native -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELLORA_FUZZ=ON -DTELLORA_PROGRAMS=OFF -DTELLORA_TESTS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" --target "${names[@]/#/fuzz_}"

mkdir -p "$build/artifacts" "$build/logs" "$build/dicts"

# Runs one target; its exit status and seconds go to logs/<name>.end.
run_one() {
  local name=$1 dict="native/fuzz/$1.dict" start=$SECONDS status=0
  if [[ " ${replies[*]} " == *" $name "* ]]; then
    dict="$build/dicts/$name.dict"
    cat native/fuzz/reply_script.dict "native/fuzz/$name.dict" >"$dict"
  fi
  mkdir -p "$build/corpus/$name"
  "$build/fuzz_$name" "${limit[@]}" -max_len=16384 -timeout=10 -print_final_stats=1 \
    -dict="$dict" -artifact_prefix="$build/artifacts/$name-" \
    "$build/corpus/$name" "native/fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1 || status=$?
  echo "$status $((SECONDS - start))" >"$build/logs/$name.end"
  echo "== fuzz_$name ended (exit $status)"
}

running=0
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$build/logs/$name.end"
  echo "== fuzz_$name"
  run_one "$name" &
  running=$((running + 1))
done
wait

failed=0
printf '\n%-20s %14s %9s  %s\n' target inputs seconds result
for name in "${names[@]}"; do
  read -r status seconds <"$build/logs/$name.end"
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -n 1)
  result=ok
  if ((status != 0)); then
    result="FAILED, see $build/logs/$name.log"
    failed=1
  fi
  printf '%-20s %14s %9s  %s\n' "$name" "${inputs:--}" "$seconds" "$result"
done
if ((failed)); then
  for name in "${names[@]}"; do
    read -r status _ <"$build/logs/$name.end"
    if ((status != 0)); then
      echo
      echo "== fuzz_$name"
      tail -n 60 "$build/logs/$name.log"
    fi
  done
  exit 1
fi
