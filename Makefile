# Entry points; the real work is in CMake and scripts/.
BUILD      ?= build
export VARNEL_BUILD := $(abspath $(BUILD))
WIN_BUILD  := $(BUILD)/win
NAT_BUILD  := $(BUILD)/native
ASAN_BUILD := $(BUILD)/native-asan
JOBS       ?= $(shell nproc)

.PHONY: all setup build build-win build-native test test-load test-native demo demo-gui bench fuzz screenshots dist clean

all: build

setup:
	@bash scripts/setup.sh

build: build-win build-native

# The toolchain file counts only when the folder is first configured; later
# runs would warn that it went unused.
build-win:
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake --no-warn-unused-cli \
	  -DCMAKE_BUILD_TYPE=Release -DVARNEL_OUT=$(VARNEL_BUILD) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS) -- --no-print-directory

build-native:
	@cmake -S . -B $(NAT_BUILD) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(NAT_BUILD) -j $(JOBS) -- --no-print-directory
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) -- --no-print-directory

test: setup build
	@bash scripts/run_tests.sh

# Many clients at once (32 per server), as CI runs them after make test.
test-load: setup build
	@bash scripts/run_tests.sh -m load

test-native: build-native
	@$(NAT_BUILD)/native_tests --gtest_brief=1
	@$(ASAN_BUILD)/native_tests --gtest_brief=1

# The demo builds just the program, saying so in a few lines; the compiler's
# own output goes to DEMO_LOG, shown whole when the build fails.
DEMO_LOG := $(BUILD)/demo-build.log
demo: setup
	@mkdir -p $(BUILD)
	@echo "== building varnel.exe and langftp.dll (compiler output in $(DEMO_LOG))"
	@start=$$(date +%s); \
	if { cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake --no-warn-unused-cli \
	       -DCMAKE_BUILD_TYPE=Release -DVARNEL_OUT=$(VARNEL_BUILD) && \
	     cmake --build $(WIN_BUILD) -j $(JOBS) --target varnel langftp -- --no-print-directory; } \
	     > $(DEMO_LOG) 2>&1; then \
	  echo "== built $(BUILD)/bin/varnel.exe and langftp.dll in $$(( $$(date +%s) - start )) s"; \
	else \
	  echo "== the build failed; its output ($(DEMO_LOG)):"; cat $(DEMO_LOG); exit 1; \
	fi
	@bash scripts/demo.sh

bench: setup build-win
	@BUILD=$(BUILD) bash bench/run_bench.sh

demo-gui: setup build-win
	@bash scripts/demo_gui.sh

fuzz:
	@bash fuzz/run_fuzz.sh

screenshots: setup build
	@bash scripts/screenshots.sh

dist: build-win
	@bash scripts/dist.sh $(abspath dist)

clean:
	rm -rf $(BUILD) dist
