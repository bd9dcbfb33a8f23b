# The two set-up commands are `make run` and `make test`; both install what is missing first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: run test build deps serve test-cpp test-web test-desktop test-content clean format install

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

test: build
	@tools/run-tests $(BUILD_DIR)

test-cpp: build
	@cd $(BUILD_DIR) && ctest --output-on-failure

test-web: deps
	@node --test --test-concurrency=1 tests/web/

test-content: deps
	@node --test tests/content/

test-desktop: build
	@LEXIVO_APP=$(BUILD_DIR)/lexivo node --test --test-concurrency=1 tests/desktop/

# The program, its desktop entry, icons and metadata under $(PREFIX) (DESTDIR is honoured for staging).
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

format:
	@clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/cpp/*.cpp' 'tools/*.cpp' 'bench/*.cpp')

clean:
	rm -rf $(BUILD_DIR)
