# The two commands a newcomer needs: `make run` (demo) and `make test` (all tests).
BUILD ?= build
JOBS ?= $(shell nproc)

# Every C++ file of the program, its tests, fuzz targets and benchmarks follows .clang-format.
FORMATTED = $(shell find src tests fuzz bench -name '*.cpp' -o -name '*.h' | sort)

.PHONY: deps configure build run test asan tsan clean format check-format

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
	cd build-asan && LSAN_OPTIONS="suppressions=$(CURDIR)/scripts/lsan-suppressions.txt:print_suppressions=0$${LSAN_OPTIONS:+:$$LSAN_OPTIONS}" \
	  ctest --output-on-failure -j $(JOBS)

# The tests whose code runs on the writer threads or beside them: platform/, files/, message/
# and the driver's runs, by the names of their suites.
PAREN := (
TSAN_SUITES = $(shell grep -ohE '^(TYPED_)?TEST(_F|_P)?[$(PAREN)][A-Za-z0-9_]+' tests/platform/*_test.cpp \
  tests/files/*_test.cpp tests/message/*_test.cpp tests/driver/*_runs_test.cpp \
  tests/driver/program_test.cpp | sed 's/.*[$(PAREN)]//' | sort -u | paste -sd'|')

# Those tests under ThreadSanitizer, in build-tsan/; any race reported fails. The tests are
# listed when ctest runs, so that a kernel whose address layout TSan cannot take (a large
# vm.mmap_rnd_bits) gets them all run without address randomisation (setarch -R).
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKANDREL_TSAN=ON \
	  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
	cmake --build build-tsan -j $(JOBS) --target kandrel_tests
	@wrap=""; \
	if ! build-tsan/kandrel_tests --gtest_list_tests >/dev/null 2>&1; then \
	  wrap="setarch $$(uname -m) -R"; \
	  echo "tsan: the tests do not start here; run with $$wrap"; \
	fi; \
	cd build-tsan && rm -f Testing/Temporary/LastTest.log; \
	TSAN_OPTIONS="second_deadlock_stack=1 $$TSAN_OPTIONS" $$wrap \
	  ctest --output-on-failure -j $(JOBS) -R '(^|/)($(TSAN_SUITES))\.'; status=$$?; \
	if grep -q 'WARNING: ThreadSanitizer' Testing/Temporary/LastTest.log; then \
	  echo "tsan: races reported (build-tsan/Testing/Temporary/LastTest.log):"; \
	  grep -B2 -A30 'WARNING: ThreadSanitizer' Testing/Temporary/LastTest.log | head -200; \
	  exit 1; \
	fi; \
	exit $$status

format: deps
	clang-format -i $(FORMATTED)

check-format: deps
	@echo "clang-format --dry-run -Werror on src tests fuzz bench"
	@clang-format --dry-run -Werror $(FORMATTED)

clean:
	rm -rf $(BUILD) build-asan build-tsan
