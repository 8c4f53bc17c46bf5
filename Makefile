# make        installs the build tools when missing, builds everything
# make test   also installs Wine when missing, builds, runs every test
#
# The Windows programs are cross-built in build/windows, the native tools
# and tests in build/native; the programs for users land in build/bin.

BUILD := $(CURDIR)/build
BIN := $(BUILD)/bin
JOBS ?= $(shell nproc)

BUILD_PACKAGES := cmake make g++ g++-mingw-w64-i686 libgtest-dev
TEST_PACKAGES := wine wine32:i386 locales

.PHONY: all test packages test-packages windows native clean

all: windows native

packages:
	@sh cmake/require-packages.sh $(BUILD_PACKAGES)

test-packages: packages
	@sh cmake/require-packages.sh $(TEST_PACKAGES)

windows: packages
	cmake -S . -B $(BUILD)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	    -DLAUNCHER_BIN_DIR=$(BIN)
	cmake --build $(BUILD)/windows -j $(JOBS)

native: packages
	cmake -S . -B $(BUILD)/native -DLAUNCHER_BIN_DIR=$(BIN) \
	    -DWINDOWS_BUILD_DIR=$(BUILD)/windows
	cmake --build $(BUILD)/native -j $(JOBS)

test: test-packages all
	cd $(BUILD)/native && ctest --output-on-failure

clean:
	rm -rf $(BUILD)
