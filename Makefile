# ZUNO - the CPC emulator.  `make run` and `make test` do all the set-up.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   := build
ASAN    := build-asan
RELEASE := build-release
FUZZDIR := build-fuzz
DISKS   ?=
FUZZ_SECONDS ?= 60
CMAKE_EXTRA  ?=
PREFIX  ?= /usr/local
MAKEFLAGS += --no-print-directory

.PHONY: all deps build build-asan release install deb deb-check run test test-normal test-asan zexdoc bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/Makefile: CMakeLists.txt | deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUNO_WERROR=ON >/dev/null

$(ASAN)/Makefile: CMakeLists.txt | deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZUNO_SANITIZE=ON -DZUNO_WERROR=ON >/dev/null

# A packager's build: Release, warnings not fatal; the program and zuno-batch only.
release: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release $(CMAKE_EXTRA) >/dev/null
	@cmake --build $(RELEASE) --target zuno zuno-batch -j $(JOBS)

# Installing (see README "Installing"): the Release programs with their
# manual pages, desktop entry, icons, MIME types and documentation, under
# PREFIX, itself under DESTDIR when that is set.
install: release
	@cmake --build $(RELEASE) --target zuno_desktop_files -j $(JOBS)
	@cmake --install $(RELEASE) --prefix $(PREFIX)

# The Debian package, from the same Release build, into $(RELEASE)/package/.
deb: release
	@cmake --build $(RELEASE) --target zuno_desktop_files -j $(JOBS)
	@rm -f $(RELEASE)/package/zuno_*.deb
	@cd $(RELEASE) && cpack -G DEB >/dev/null
	@ls $(RELEASE)/package/*.deb

# The package checked: its file list, lintian (errors fail) and the desktop entry.
deb-check: deb
	@tests/desktop/deb_check.sh $(RELEASE)/package

build: deps $(BUILD)/Makefile
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN)/Makefile
	@cmake --build $(ASAN) -j $(JOBS)

# Only the program: the tests and benchmarks are built by `make test` and `make bench`.
run: deps $(BUILD)/Makefile
	@cmake --build $(BUILD) --target zuno -j $(JOBS)
	@scripts/firmware.sh
	@mkdir -p DSK
	./$(BUILD)/zuno $(DISKS)

# The whole suite, twice: a normal build and an AddressSanitizer + UBSan build.
test: test-normal test-asan

test-normal: build
	@echo "=== tests: normal build ==="
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@echo "=== tests: AddressSanitizer + UBSan build ==="
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The Z80 instruction exerciser (documented flags) on the optimised build:
# minutes of work; fails unless all 67 groups say OK.
ZEXDOC ?= $(if $(ZUNO_ROMS),$(ZUNO_ROMS)/../z80/zexdoc.com,../shared/z80/zexdoc.com)
zexdoc: deps $(BUILD)/Makefile
	@cmake --build $(BUILD) --target zuno-zexdoc -j $(JOBS)
	@echo "=== ZEXDOC: the Z80's documented flags, optimised build ==="
	@./$(BUILD)/tests/zuno-zexdoc "$(ZEXDOC)"

bench: build
	@for b in $(BUILD)/bench/zuno-bench-*; do [ -x "$$b" ] && "$$b"; done

fuzz: deps
	@CXX=clang++ cmake -S . -B $(FUZZDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUNO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZDIR) -j $(JOBS)
	@scripts/fuzz.sh $(FUZZDIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(RELEASE) $(FUZZDIR)
