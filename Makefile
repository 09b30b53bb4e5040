# The ways in: `make run` starts the demo server, `make test` runs every test
# (in its own sanitized build folder, TEST_BUILD_DIR), `make fuzz` runs each
# fuzz target for FUZZ_SECONDS, `make bench` measures the server beside its
# floors, `make soak` runs a service day under faults (SOAK_MINUTES, default
# 30, on each engine), `make deb` builds the Debian package.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
DEMO_HOME ?= $(CURDIR)/demo-home
FUZZ_SECONDS ?= 600

.PHONY: deps build run test fuzz bench soak deb clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j$$(nproc)

run: build
	test -f $(DEMO_HOME)/shop.db || $(BUILD_DIR)/app/tcpsrv --create-demo $(DEMO_HOME)
	exec $(BUILD_DIR)/app/tcpsrv --home $(DEMO_HOME) --headless --start-delay 0

test:
	TEST_BUILD_DIR=$(TEST_BUILD_DIR) bash scripts/run-tests.sh

# Every fuzz target for FUZZ_SECONDS each, built in the sanitized test
# build folder as `make test` builds it. With FUZZ_RUNS=N each target runs
# N executions instead, in a fast build of its own (FUZZ_BUILD_DIR: libFuzzer
# and UndefinedBehaviorSanitizer, optimised, about five times the speed),
# keeping the corpora it grows in FUZZ_BUILD_DIR/corpora; then every input
# they hold is run once more under the sanitized build.
FUZZ_TARGETS = wire_fuzz order_records_fuzz section_file_fuzz ini_fuzz connection_string_fuzz client_path_fuzz
FUZZ_BUILD_DIR ?= build-fuzz
CCACHE_FLAG = $$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fuzz: deps
	cmake -S . -B $(TEST_BUILD_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DTCPSRV_SANITIZE=ON -DTCPSRV_FUZZ=ON $(CCACHE_FLAG)
	cmake --build $(TEST_BUILD_DIR) -j$$(nproc) --target $(FUZZ_TARGETS)
ifdef FUZZ_RUNS
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS="-fsanitize=undefined -fno-sanitize-recover=undefined" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=undefined" -DTCPSRV_FUZZ=ON $(CCACHE_FLAG)
	cmake --build $(FUZZ_BUILD_DIR) -j$$(nproc) --target $(FUZZ_TARGETS)
	FUZZ_KEEP=$(abspath $(FUZZ_BUILD_DIR))/corpora bash scripts/run-fuzz.sh $(FUZZ_BUILD_DIR) --runs $(FUZZ_RUNS)
	bash scripts/run-fuzz.sh $(TEST_BUILD_DIR) --replay $(abspath $(FUZZ_BUILD_DIR))/corpora
else
	bash scripts/run-fuzz.sh $(TEST_BUILD_DIR) --each $(FUZZ_SECONDS)
endif

# The load driver beside its floors, on SQLite and on a throw-away PostgreSQL.
bench: build
	bash scripts/run-bench.sh $(BUILD_DIR)

# A service day under faults on SQLite and on a throw-away PostgreSQL.
SOAK_MINUTES ?= 30
soak: build
	cmake --build $(BUILD_DIR) -j$$(nproc) --target tcpsrv_soak
	SOAK_MINUTES=$(SOAK_MINUTES) bash scripts/run-soak.sh $(BUILD_DIR)

# The Debian package, in $(BUILD_DIR).
deb: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(FUZZ_BUILD_DIR)
