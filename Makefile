# The two set-up commands are `make run` and `make test`; both install what is missing first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: run test build deps serve test-cpp test-web test-desktop test-repeat test-content test-rules clean format install

deps:
	@tools/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run:
	@tools/run-app --check-display
	@$(MAKE) --no-print-directory build
	@tools/run-app $(BUILD_DIR)/lexivo

serve: deps
	@node tools/serve.js frontend

# The time printed at the end counts from here, the build included (the variable is set once make
# has read this file, before it builds).
test: export LEXIVO_TEST_STARTED := $(shell date +%s)
test: build
	@tools/run-tests $(BUILD_DIR)

test-cpp: build
	@cd $(BUILD_DIR) && ctest --output-on-failure

test-web: deps
	@node --test --test-concurrency=1 tests/web/

test-content: deps
	@node --test tests/content/

test-rules: deps
	@node --test tests/rules/

test-desktop: build
	@tools/run-desktop --build $(BUILD_DIR)

# The desktop tier REPEAT times in a row under two busy loops, as on a loaded machine: a test that
# fails now and then shows here, with its output and the program's.
REPEAT ?= 3
test-repeat: build
	@tools/run-desktop --build $(BUILD_DIR) --repeat $(REPEAT) --busy 2

# The package reader fuzzed for ten minutes (make test fuzzes every target for a short while).
FUZZ_LONG_SECONDS ?= 600
.PHONY: fuzz-long
fuzz-long: deps
	@FUZZ_SECONDS=$(FUZZ_LONG_SECONDS) FUZZ_TARGETS=package_reader tools/run-fuzz $(BUILD_DIR)

# Kills at random moments during a session, each followed by a restart, KILLS with sync off and as
# many with sync on (make test runs 20 and 8).
KILLS ?= 300
.PHONY: kill-test
kill-test: build
	@LEXIVO_KILLS=$(KILLS) LEXIVO_APP=$(abspath $(BUILD_DIR))/lexivo node --test tests/desktop/kill.test.js

# Two computers answering at random for SOAK_MINUTES through real Syncthing, the engine taken offline
# at random moments, then a check that both agree (make test runs the short Syncthing journey).
SOAK_MINUTES ?= 20
.PHONY: sync-soak
sync-soak: build
	@LEXIVO_SOAK_MINUTES=$(SOAK_MINUTES) LEXIVO_APP=$(abspath $(BUILD_DIR))/lexivo node --test tests/desktop/sync-soak.js

# The program, its desktop entry, icons and metadata under $(PREFIX) (DESTDIR is honoured for staging).
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Speed, memory and size against baselines measured in the same run; writes bench/results.md.
# Not part of make test: a benchmark is not a test.
BENCH_DIR ?= build-bench
.PHONY: bench
bench: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DLEXIVO_BUILD_BENCH=ON -DLEXIVO_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@tools/run-bench $(BENCH_DIR)

# The page-scheme benchmark alone, five times in a row; its rows in bench/results.md are replaced.
.PHONY: bench-page-scheme
bench-page-scheme: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DLEXIVO_BUILD_BENCH=ON -DLEXIVO_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target lexivo_bench_page_scheme
	@tools/run-bench --page-scheme $(BENCH_DIR)

# A Debian package in $(DIST_DIR) (lexivo_<version>_<arch>.deb), built without self-update: the
# package manager updates it. Checked by lintian (see "Installing" in the README for what it reports).
.PHONY: deb
deb: deps
	@DEB_DIR=$(DIST_DIR) JOBS=$(JOBS) tools/make-deb

format:
	@clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/cpp/*.cpp' 'tools/*.cpp' 'bench/*.cpp')

clean:
	rm -rf $(BUILD_DIR)

# A signed release for this platform in $(DIST_DIR): lexivo-<version>-linux-<arch>.tar.gz holding the
# program, its .minisig and latest.json for the update server ("Publishing a release" in the README).
# It builds $(RELEASE_BUILD_DIR)/lexivo carrying RELEASE_PUBKEY; DIST_BINARY packs a program built
# before instead (DIST_VERSION then names its version, else the sources' version is taken).
RELEASE_KEY ?= lexivo.key
RELEASE_PUBKEY ?= lexivo.pub
RELEASE_URL ?= https://lexivo.app/releases
RELEASE_NOTES ?=
RELEASE_BUILD_DIR ?= build-release
DIST_DIR ?= dist
DIST_BINARY ?=
DIST_VERSION ?=

.PHONY: dist
# The notes reach the script through the environment as they were given, quotes and dollars included.
dist: export LEXIVO_RELEASE_NOTES := $(value RELEASE_NOTES)
dist:
	@for f in '$(RELEASE_KEY)' '$(RELEASE_PUBKEY)'; do test -f "$$f" || { echo "make dist: no key file $$f;" \
	  "make the pair with 'minisign -G -p lexivo.pub -s lexivo.key' or name them with RELEASE_KEY= and RELEASE_PUBKEY=" >&2; \
	  exit 2; }; done
	@tools/make-release --key '$(RELEASE_KEY)' --pubkey '$(RELEASE_PUBKEY)' --base-url '$(RELEASE_URL)' \
	  --notes "$$LEXIVO_RELEASE_NOTES" --out '$(DIST_DIR)' --build-dir '$(RELEASE_BUILD_DIR)' \
	  $(if $(DIST_BINARY),--binary '$(DIST_BINARY)') $(if $(DIST_VERSION),--version '$(DIST_VERSION)')
