# The two ways in: `make run` starts the demo server, `make test` runs every test.
BUILD_DIR ?= build
DEMO_HOME ?= $(CURDIR)/demo-home

.PHONY: deps build run test clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j$$(nproc)

run: build
	test -f $(DEMO_HOME)/shop.db || $(BUILD_DIR)/app/tcpsrv --create-demo $(DEMO_HOME)
	exec $(BUILD_DIR)/app/tcpsrv --home $(DEMO_HOME) --headless --start-delay 0

test:
	BUILD_DIR=$(BUILD_DIR) bash scripts/run-tests.sh

clean:
	rm -rf $(BUILD_DIR)
