#!/usr/bin/env bash
# Builds tessera with ThreadSanitizer in a build folder of its own and runs there the
# tests that call the core directly (label "core": the unit suites, the reading roads and
# the threads suite, which works on documents from several threads at once) and the
# document saves that an ending signal meets on another thread.  Any report of a data
# race, a lock taken out of order or a call that a signal handler may not make fails the
# run.
#   TESSERA_TSAN_BUILD  the build folder (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=${TESSERA_TSAN_BUILD:-build-tsan}
# Reports go to files of their own, so that none is lost where a test reads its own
# standard error; every one found fails the run.
reports="$PWD/$build/tsan-reports"
rm -rf "$reports" && mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp:log_path=$reports/report"

# -O1 keeps the large documents of the tests quick; line tables are all that the reports
# need.  The window is left out: the core is what several threads share.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DTESSERA_TSAN=ON -DTESSERA_BUILD_TESTS=ON -DTESSERA_BUILD_BENCH=OFF -DTESSERA_BUILD_APP=OFF
cmake --build "$build"
status=0
ctest --test-dir "$build" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" -L core || status=1
ctest --test-dir "$build" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" -R '^DocumentSave\.' || status=1
if compgen -G "$reports/report*" > /dev/null; then
  cat "$reports"/report*
  echo "ThreadSanitizer reported the above" >&2
  status=1
fi
exit "$status"
