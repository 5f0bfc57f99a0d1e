#!/bin/sh
# Runs a test program in a network namespace of its own, loopback up, so that a fixed port
# (the local model runtime's 11434) meets neither a runtime on this machine nor a parallel
# test. Fails, never skips, where no namespace can be made.
set -eu
if [ "$(id -u)" -eq 0 ]; then flags=-n; else flags=-rn; fi
if ! unshare "$flags" true; then
  echo "run-in-own-network: 'unshare $flags' is not permitted here; the local-runtime tests need a network namespace." >&2
  exit 1
fi
exec unshare "$flags" sh -c 'ip link set lo up && exec "$@"' run-in-own-network "$@"
