# The two set-up commands are `make run` and `make test`; the rest are for developers.
BUILD      ?= build
JOBS       ?= $(shell nproc)
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 2 )))
CMAKE_GEN  := -G Ninja

.PHONY: all run test test-asan test-tsan bench format check-format bootstrap clean

all: bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_GEN) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

bootstrap:
	@scripts/bootstrap

# Builds everything and starts a virtual handset with the program on it.
run: all
	@scripts/run-handset $(BUILD)

# Builds and runs the whole test suite.
test: all
	cd $(BUILD) && ctest -j $(TEST_JOBS) --output-on-failure --timeout 300

test-asan: bootstrap
	cmake -S . -B build-asan $(CMAKE_GEN) -DFT_SANITIZE=asan -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest -j $(TEST_JOBS) --output-on-failure --timeout 600

test-tsan: bootstrap
	cmake -S . -B build-tsan $(CMAKE_GEN) -DFT_SANITIZE=tsan -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j $(TEST_JOBS) --output-on-failure --timeout 600

bench: all
	$(BUILD)/bench/benchmarks

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

check-format:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan
