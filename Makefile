# The ways in: `make run` starts the demo server, `make test` runs every test
# (in its own sanitized build folder, TEST_BUILD_DIR), `make bench` measures
# the server beside its floors, `make soak` runs a service day under faults
# (SOAK_MINUTES, default 30, on each engine), `make deb` builds the Debian package.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
DEMO_HOME ?= $(CURDIR)/demo-home

.PHONY: deps build run test bench soak deb clean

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
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR)
