#!/usr/bin/env bash
# Builds tessera with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# its own and runs every test there.  Any finding fails the run: a memory error, undefined
# behaviour (nothing recovers) or a leak at the exit of any program, the test programs'
# listing of their tests at build time included.
#   TESSERA_SANITIZE_BUILD  the build folder (default: build-sanitize)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=${TESSERA_SANITIZE_BUILD:-build-sanitize}
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Leaks of the libraries that the desktop program's tests load, none of tessera's own.
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitize.supp:print_suppressions=0"

# -O1 keeps the large documents of the tests quick; line tables are all that the reports
# need, and build much faster than full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DTESSERA_SANITIZE=ON -DTESSERA_BUILD_TESTS=ON -DTESSERA_BUILD_BENCH=OFF
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
