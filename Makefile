# The two commands of the README: `make run` and `make test`. Both install what is
# missing (Debian packages from deps/debian-packages.txt, npm packages from
# package-lock.json), then build.
SHELL := /bin/bash
.DEFAULT_GOAL := build

ROOT := $(CURDIR)
WEB_DIST := $(ROOT)/build/web
RELEASE_DIR := $(ROOT)/build/release
TEST_DIR := $(ROOT)/build/test
BENCH_DIR := $(ROOT)/build/bench
BIN_DIR := $(ROOT)/build/bin
SESSION := $(ROOT)/tools/with-test-session
# The page's test suite writes what the page stores and exports here; the native suite then
# checks every file with the native validators.
export TELLORA_PAGE_CORPUS := $(ROOT)/build/page-corpus

.PHONY: deps web native build run test test-tools test-native test-web test-e2e test-fuzz bench fuzz format format-check

deps:
	@tools/install-deps.sh

# The page is built again only when a file it is made from changed, so the programs that
# embed it are not relinked for nothing.
WEB_SOURCES := $(shell find web patches -type f -not -path '*/node_modules/*') package-lock.json

web: $(WEB_DIST)/.build-stamp

# The page is built against the patched packages of patches/: a patch that no longer applies
# (or an install that skipped it) fails the build rather than shipping the unpatched code.
$(WEB_DIST)/.build-stamp: $(WEB_SOURCES) | deps
	npx patch-package --error-on-fail
	npx tsc -p web/tsconfig.json --noEmit
	npx vite build --config web/vite.config.ts --logLevel warn
	npx vite build --config web/vite.probe.config.ts --logLevel warn
	touch $@

native: web
	@[ -f $(RELEASE_DIR)/build.ninja ] || cmake -S native -B $(RELEASE_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLORA_TESTS=OFF \
	  -DTELLORA_WEB_DIST=$(WEB_DIST) -DTELLORA_BIN_DIR=$(BIN_DIR)
	cmake --build $(RELEASE_DIR)

build: native

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display here (DISPLAY and WAYLAND_DISPLAY are unset)."; \
	  echo "Start it from a desktop session, or under Xvfb: xvfb-run -a make run"; \
	  exit 1; \
	fi
	$(BIN_DIR)/tellora

test: format-check test-tools build test-web test-native test-fuzz test-e2e

# The project's own scripts, the rule that only the platform layer includes GTK,
# WebKitGTK, libsecret, GIO or libcurl, and the layers of native/src.
test-tools:
	tools/check-platform-includes.sh
	tools/check-native-layers.sh
	@for t in tools/tests/*.test.sh; do "$$t" || exit 1; done

# Unit tests run with AddressSanitizer and UndefinedBehaviorSanitizer. Their build compiles
# the files in batches, less than half the time on a two-core machine; the program's build
# still compiles every file on its own, so each keeps the includes it needs. Two cases run
# per core: many of them wait on a fake service or a time limit for much of their time.
test-native: deps
	@[ -f $(TEST_DIR)/build.ninja ] || cmake -S native -B $(TEST_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DTELLORA_SANITIZE=ON -DTELLORA_PROGRAMS=OFF -DCMAKE_UNITY_BUILD=ON
	cmake --build $(TEST_DIR)
	$(SESSION) ctest --test-dir $(TEST_DIR) --output-on-failure -j $$(( 2 * $$(nproc) ))

test-web: deps
	npx tsc -p web/tsconfig.json --noEmit
	rm -rf $(TELLORA_PAGE_CORPUS) && mkdir -p $(TELLORA_PAGE_CORPUS)
	npx vitest run --config web/vitest.config.ts

# A short bounded run of every fuzz target; `make fuzz` runs each until it has run ten
# million inputs.
test-fuzz: deps
	tools/run-fuzz.sh 30

fuzz: deps
	tools/run-fuzz.sh --runs 10000000

# Each test file makes its own X display and desktop session (e2e/harness/session.ts), and two
# files run at once: most of their time is spent waiting on the program.
test-e2e: build
	npx tsc -p e2e/tsconfig.json --noEmit
	npx vitest run --config e2e/vitest.config.ts

bench: build
	@[ -f $(BENCH_DIR)/build.ninja ] || cmake -S native -B $(BENCH_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DTELLORA_PROGRAMS=OFF -DTELLORA_TESTS=OFF -DTELLORA_BENCH=ON
	cmake --build $(BENCH_DIR)
	@found=0; for bench in $(BENCH_DIR)/bench/*_bench; do \
	  [ -x "$$bench" ] || continue; found=1; "$$bench" --benchmark_color=false || exit 1; \
	done; [ $$found = 1 ] || echo "no benchmarks yet"
	npx tsc -p bench/tsconfig.json --noEmit
	$(SESSION) npx vitest run --config bench/vitest.config.ts

format: deps
	clang-format-14 -i $$(git ls-files 'native/*.cc' 'native/*.h' 'bench/*.cc')
	npx prettier --write --log-level warn "web/**/*.{ts,css,html}" "e2e/**/*.ts" "bench/**/*.ts"

format-check: deps
	clang-format-14 --dry-run -Werror $$(git ls-files 'native/*.cc' 'native/*.h' 'bench/*.cc')
	npx prettier --check --log-level warn "web/**/*.{ts,css,html}" "e2e/**/*.ts" "bench/**/*.ts"
