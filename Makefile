# make        installs the build tools when missing, builds everything
# make test   also installs Wine when missing, builds, runs every test
#
# The Windows programs are cross-built in build/windows, the launcher once
# more with clang and lld in build/clang, the native tools and tests in
# build/native; the programs for users land in build/bin.

BUILD := $(CURDIR)/build
BIN := $(BUILD)/bin
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

BUILD_PACKAGES := cmake make g++ g++-mingw-w64-i686 libgtest-dev clang lld
TEST_PACKAGES := wine wine32:i386 locales

.PHONY: all test packages test-packages windows clang native size clean

all: windows clang native

packages:
	@sh cmake/require-packages.sh $(BUILD_PACKAGES)

test-packages: packages
	@sh cmake/require-packages.sh $(TEST_PACKAGES)

windows: packages
	cmake -S . -B $(BUILD)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	    -DLAUNCHER_BIN_DIR=$(BIN)
	cmake --build $(BUILD)/windows -j $(JOBS)

clang: packages
	cmake -S . -B $(BUILD)/clang -DCMAKE_TOOLCHAIN_FILE=cmake/clang-i686-w64-mingw32.cmake \
	    -DLAUNCHER_BIN_DIR=$(BUILD)/clang/bin
	cmake --build $(BUILD)/clang -j $(JOBS) --target launcher

native: packages
	cmake -S . -B $(BUILD)/native -DLAUNCHER_BIN_DIR=$(BIN) \
	    -DWINDOWS_BUILD_DIR=$(BUILD)/windows -DCLANG_LAUNCHER=$(BUILD)/clang/bin/launcher.exe
	cmake --build $(BUILD)/native -j $(JOBS)

test: test-packages all
	cd $(BUILD)/native && ctest --output-on-failure

# The launcher's file size, its sections and its imports.
size: windows clang
	@for exe in $(BIN)/launcher.exe $(BUILD)/clang/bin/launcher.exe; do \
	    echo "$$exe: $$(stat -c %s $$exe) bytes"; \
	    i686-w64-mingw32-objdump -h $$exe | sed -n '/^Idx/,$$p'; \
	    i686-w64-mingw32-objdump -p $$exe | sed -n '/DLL Name/,/^$$/p'; \
	done

clean:
	rm -rf $(BUILD)
