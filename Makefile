# The README's commands: `make run` builds and starts the program in a
# catalogue folder of one's own (CATALOGUES, ~/velm-catalogues unless set),
# `make install` installs it, `make deb` makes the Debian package, `make
# test` builds with the sanitizers and runs every test. Each installs the
# Debian packages it needs first (as root).

PREFIX      ?= /usr/local
BUILD_PKGS  := cmake ninja-build g++ pkg-config libncurses-dev scdoc libcairo2-dev libpango1.0-dev libjpeg-dev fonts-dejavu-core
TEST_PKGS   := $(BUILD_PKGS) libgtest-dev libgmock-dev tmux man-db dpkg-dev lintian poppler-utils
# Wanted by a test that skips itself without them: their install may fail.
TEST_EXTRA_PKGS := chromium
DEB_PKGS    := $(BUILD_PKGS) man-db dpkg-dev lintian
CATALOGUES  ?= $(HOME)/velm-catalogues
BENCH_PKGS  := $(BUILD_PKGS) libbenchmark-dev libsqlite3-dev poppler-utils sqlite3
FUZZ_PKGS   := $(BUILD_PKGS) clang libclang-rt-dev
FUZZ_SECONDS ?= 600
FUZZ_JOBS   ?= 1
FUZZ_TIMEOUT ?= 25
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test install deb bench fuzz fuzz-one monkey crash kills clean deps-build deps-test deps-test-extra deps-deb deps-bench deps-fuzz

all: build/velm

# Installs the packages named in $(1) that are missing; without root or apt it
# prints the command to run and stops.
define need_packages
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "installing:" $$missing; \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing >/dev/null || \
	    { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing >/dev/null; }; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi
endef

deps-build: ; $(call need_packages,$(BUILD_PKGS))
deps-test:  ; $(call need_packages,$(TEST_PKGS))
	@$(MAKE) -s --no-print-directory deps-test-extra || echo "could not install $(TEST_EXTRA_PKGS): the tests that need it are skipped"
deps-test-extra: ; $(call need_packages,$(TEST_EXTRA_PKGS))
deps-deb:   ; $(call need_packages,$(DEB_PKGS))
deps-bench: ; $(call need_packages,$(BENCH_PKGS))
deps-fuzz:  ; $(call need_packages,$(FUZZ_PKGS))

build/velm: deps-build FORCE
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build build -j $(JOBS)

# The catalogue lives in a folder of one's own, outside the source tree.
run: build/velm
	mkdir -p "$(CATALOGUES)"
	@echo "velm in $(CATALOGUES)"
	cd "$(CATALOGUES)" && "$(CURDIR)/build/velm"

# Beside the sanitizer build, the whole tree is built in Release with every
# warning an error (build-werror/, its output in build-werror/build.log), in
# parallel; the tests run once both are built, on a quiet machine.
test: deps-test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON >/dev/null
	cmake -S . -B build-werror -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELM_WERROR=ON >/dev/null
	@cmake --build build-werror -j $(JOBS) >build-werror/build.log 2>&1 & werror=$$!; \
	cmake --build build-test -j $(JOBS); built=$$?; \
	if ! wait $$werror; then grep -A8 -E 'error:|warning:' build-werror/build.log | head -n 60; \
	  echo "make test: the Release build with -Werror failed (build-werror/build.log)"; exit 1; fi; \
	exit $$built
	cd build-test && ctest --output-on-failure -j $(JOBS) --timeout 300

# The monkey: random keys through the whole program under the sanitizers.
# MONKEY_SEED=S MONKEY_KEYS=K replays a finding up to its key.
MONKEY_KEYS ?= 1000000
monkey: deps-test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON >/dev/null
	cmake --build build-test -j $(JOBS) --target velm_monkey
	build-test/tests/velm_monkey --keys $(MONKEY_KEYS) $(if $(MONKEY_SEED),--seed $(MONKEY_SEED))

# Power cuts at every moment of the scripted sessions, CRASH_MIXES random
# mixes of dropped, kept and torn writes per moment beside none and all kept.
CRASH_MIXES ?= 8
crash: deps-test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON >/dev/null
	cmake --build build-test -j $(JOBS) --target velm_crash
	build-test/tests/velm_crash --stride 1 --mixes $(CRASH_MIXES) $(if $(CRASH_SEED),--seed $(CRASH_SEED))

# Real kills -9 of real processes, imports and saves taking turns: KILLS of
# them, each followed by the check.
KILLS ?= 200
kills: deps-test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON >/dev/null
	cmake --build build-test -j $(JOBS) --target velm velm-utility velm-ndx-check
	bash tests/e2e/kill_loop_test.sh build-test/velm $(KILLS)

# The programs, their manual pages, the bash completion and the documents.
install: build/velm
	cmake --install build --prefix $(PREFIX)

# build-deb/velm_VERSION_ARCH.deb: built with Debian's hardening flags for
# /usr, made by CPack, then checked (lintian without errors, the files in
# place, the manual pages rendering).
deb: deps-deb
	DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build build-deb -j $(JOBS)
	rm -f build-deb/velm_*.deb
	cd build-deb && cpack -G DEB >/dev/null
	packaging/check-deb.sh build-deb/velm_*.deb
	@echo "install it with: sudo apt-get install ./$$(ls build-deb/velm_*.deb)"

bench: deps-bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DVELM_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*_bench; do echo "== $$b"; $$b; done

# `make fuzz`: every target for FUZZ_SECONDS each, FUZZ_JOBS of them at a
# time (1: one after another, output as it comes; more: each target's output
# in fuzz-out/NAME.log, shown when it ends). FUZZ_TARGETS picks some; an
# input that runs longer than FUZZ_TIMEOUT seconds is a hang.
fuzz: deps-fuzz
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=OFF -DVELM_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	@targets="$(FUZZ_TARGETS)"; [ -n "$$targets" ] || targets=$$(cd build-fuzz/fuzz && ls *_fuzz | sed 's/_fuzz$$//'); \
	one="$(MAKE) -s --no-print-directory fuzz-one FUZZ_TARGET"; \
	if [ "$(FUZZ_JOBS)" -le 1 ]; then \
	  for n in $$targets; do echo "== $$n ($(FUZZ_SECONDS) s, corpus fuzz-out/$$n)"; $$one=$$n || exit 1; done; \
	else \
	  mkdir -p fuzz-out; echo "$$targets" | tr ' ' '\n' | xargs -P $(FUZZ_JOBS) -I{} sh -c \
	    'echo "== {} started ($(FUZZ_SECONDS) s, log fuzz-out/{}.log)"; \
	     if '"$$one"'={} >fuzz-out/{}.log 2>&1; then r=ok; else r=FAILED; fi; \
	     echo "== {} $$r"; grep -E "DONE|stat::|SUMMARY|ERROR" fuzz-out/{}.log | tail -n 8; [ $$r = ok ]'; \
	fi

# One target, as `make fuzz` runs it (the build done).
fuzz-one:
	@mkdir -p fuzz-out/$(FUZZ_TARGET)
	build-fuzz/fuzz/$(FUZZ_TARGET)_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -print_final_stats=1 \
	  -artifact_prefix=fuzz-out/$(FUZZ_TARGET)- fuzz-out/$(FUZZ_TARGET) \
	  $$([ -d fuzz/seeds/$(FUZZ_TARGET) ] && echo fuzz/seeds/$(FUZZ_TARGET))

clean:
	rm -rf build build-test build-werror build-bench build-fuzz build-deb

FORCE:
