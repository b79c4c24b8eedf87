# Tovrane: `make run` builds and starts the editor, `make test` builds and runs
# every test, `make bench` runs the benchmarks on a Release build, `make
# install` installs what `make` built (PREFIX, DESTDIR) and `make uninstall`
# removes it again, `make deb` builds the Debian package. `make run` and
# `make deb` install only what building needs; `make test`, `make bench`
# and `make screenshot` also what the tests need (scripts/install-deps
# --tests).

BUILD       ?= build
BUILD_BENCH ?= build-release
BUILD_FUZZ  ?= build-fuzz
BUILD_DEB   ?= build-deb
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc)
FUZZ_RUNS   ?= 20000

.PHONY: all deps test-deps build run test fuzz bench install uninstall deb clean

all: build

deps:
	@./scripts/install-deps

test-deps:
	@./scripts/install-deps --tests

# A first build for running the program leaves the tests and benchmarks out,
# since their packages may not be there; `make test` turns them on in the
# same folder, and they stay on.
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(BUILD)/build.ninja: | deps
	$(CONFIGURE) -DBUILD_TESTING=OFF -DTOVRANE_BUILD_BENCH=OFF

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/ui/tovrane

# docs/screenshot.png and docs/screenshot-2x.png anew: the main window with a
# small playlist on a plain background, at 1280 x 720 and at twice the scale,
# each on a private X server.
.PHONY: screenshot
screenshot: test-deps build
	./tests/e2e/screenshot.sh $(BUILD)/ui/tovrane docs/screenshot.png $(BUILD)/screenshot-failure.png 1
	./tests/e2e/screenshot.sh $(BUILD)/ui/tovrane docs/screenshot-2x.png $(BUILD)/screenshot-2x-failure.png 2

test: test-deps
	$(CONFIGURE) -DBUILD_TESTING=ON -DTOVRANE_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	./tests/run-ctest $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz

fuzz: test-deps
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DTOVRANE_FUZZ=ON -DTOVRANE_BUILD_UI=OFF \
	  -DTOVRANE_BUILD_BENCH=OFF -DBUILD_TESTING=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@set -e; \
	symbolizer=$$(dirname "$$(readlink -f "$$(command -v clang++)")")/llvm-symbolizer; \
	if [ -x "$$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$$symbolizer"; \
	else echo "fuzz: no $$symbolizer (package llvm): stack traces show no function names" >&2; fi; \
	found=0; for f in $(BUILD_FUZZ)/tests/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; found=1; \
	  echo "fuzz: $$f, $(FUZZ_RUNS) inputs"; \
	  "$$f" -runs=$(FUZZ_RUNS) -seed=1 -max_len=4096; \
	done; \
	if [ $$found = 0 ]; then echo "fuzz: no fuzz target was built" >&2; exit 1; fi

# The end-to-end journeys E2E_RUNS times in a row beside E2E_LOAD builds of
# the project, all on the processors E2E_CPUS; fails at the first failing
# run (scripts/e2e-under-load).
E2E_RUNS    ?= 30
E2E_LOAD    ?= 3
E2E_CPUS    ?= 0-3

.PHONY: e2e-stress
e2e-stress: test-deps
	$(CONFIGURE) -DBUILD_TESTING=ON -DTOVRANE_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	BUILD=$(BUILD) ./scripts/e2e-under-load $(E2E_RUNS) $(E2E_LOAD) $(E2E_CPUS)

# Each benchmark runs pinned to one processor (BENCH_CPU, the last one by
# default) and names every goal it misses; make bench fails when one is
# missed or a benchmark could not run. Each runs beside a private X server
# with a window manager, pinned with it, for start-up as a user sees it.
BENCH_CPU   ?= $(shell echo $$(( $$(nproc) - 1 )))

bench: test-deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@pin=""; if command -v taskset >/dev/null; then pin="taskset -c $(BENCH_CPU)"; fi; \
	failed=""; for b in $(BUILD_BENCH)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  echo "== $$b"; status=0; QT_QPA_PLATFORM=offscreen $$pin ./bench/with-x-server.sh "$$b" || status=$$?; \
	  case $$status in \
	    0) ;; \
	    1) failed="$$failed $$(basename $$b): goals missed (named above);" ;; \
	    *) failed="$$failed $$(basename $$b): could not run (exit $$status);" ;; \
	  esac; \
	done; \
	if [ -n "$$failed" ]; then echo "bench:$$failed" >&2; exit 1; fi

# Installs the build made by `make` and builds nothing itself, so that `sudo
# make install` leaves no file of root's in the tree; `make uninstall`, with
# the same PREFIX and DESTDIR, removes what it wrote (scripts/install-build).
install:
	@./scripts/install-build install $(BUILD) $(PREFIX)

uninstall:
	@./scripts/install-build uninstall $(BUILD) $(PREFIX)

# Built with all of Debian's hardening flags; the package lands in $(BUILD_DEB).
# Its files are dated by the last commit, so that a build of the same commit
# gives the same bytes, and without git by the changelog's entry
# (scripts/source-date), asked once deps has installed dpkg-dev, which reads
# the changelog.
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
# dpkg-buildflags maps the source folder's path; the build folder's, which
# the debugging data and so the binary's build id would hold, is mapped too.
DEB_BUILD_PATH_MAP = -ffile-prefix-map=$(abspath $(BUILD_DEB))=build-deb
deb: deps
	export SOURCE_DATE_EPOCH="$$(./scripts/source-date)" && \
	cmake -S . -B $(BUILD_DEB) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DBUILD_TESTING=OFF -DTOVRANE_BUILD_BENCH=OFF -DTOVRANE_DEBIAN_DOCS=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  "-DCMAKE_CXX_FLAGS=$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS) $(DEB_BUILD_PATH_MAP)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$(dpkg-buildflags --get LDFLAGS)" && \
	cmake --build $(BUILD_DEB) -j $(JOBS) && \
	cd $(BUILD_DEB) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD_BENCH) $(BUILD_FUZZ) $(BUILD_DEB)
