# The two commands a newcomer needs: `make run` (demo) and `make test` (all tests).
BUILD ?= build
JOBS ?= $(shell nproc)

# Every C++ file of the program, its tests, fuzz targets and benchmarks follows .clang-format.
FORMATTED = $(shell find src tests fuzz bench -name '*.cpp' -o -name '*.h' | sort)

.PHONY: deps configure build run test asan clean format check-format

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs the program alone; the tests are built by `make test`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target kandrel
	./scripts/run-demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKANDREL_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

format: deps
	clang-format -i $(FORMATTED)

check-format: deps
	@echo "clang-format --dry-run -Werror on src tests fuzz bench"
	@clang-format --dry-run -Werror $(FORMATTED)

clean:
	rm -rf $(BUILD) build-asan
