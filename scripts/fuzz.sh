#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each for a while, all at once,
# with AddressSanitizer and UndefinedBehaviorSanitizer, from the starting inputs in
# fuzz/corpus/.  Fails on a crash, a leak, a timeout, running out of memory, or a file
# written outside the fuzzers' scratch folders.  As root, the fuzzers run as the user
# nobody, so that a stray write could only land in a world-writable place, which is
# searched afterwards.
#   TESSERA_FUZZ_SECONDS  how long each target runs (default: 60)
#   TESSERA_FUZZ_BUILD    the build folder (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

seconds=${TESSERA_FUZZ_SECONDS:-60}
build=${TESSERA_FUZZ_BUILD:-build-fuzz}
targets=(picture_text picture_name extract_document embed_document read_roads picture_type)

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

# In memory where there is room: the saves that Embed flushes then cost nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=/tmp; fi
work=$(mktemp -d "$base/tessera-fuzzing-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
touch "$work/mark"
sleep 1  # what is written from here on is newer than the mark

export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for target in "${targets[@]}"; do
  # Each target runs from a copy in its own folder, which the fuzzing user can reach
  # wherever the clone stands; new inputs go to that copy, never to fuzz/corpus/.
  dir="$work/$target"
  mkdir -p "$dir/inputs" "$dir/artifacts" "$dir/scratch"
  cp "$build/fuzz_$target" "$dir/"
  cp -r "fuzz/corpus/$target" "$dir/start"
  cp fuzz/xml.dict "$dir/"
  dict=()
  case $target in *_document | read_roads) dict=(-dict="$dir/xml.dict") ;; esac
  [ ${#as_user[@]} -eq 0 ] || chown -R nobody:nogroup "$dir"
  (
    cd "$dir"
    set +e
    TMPDIR="$dir/scratch" "${as_user[@]}" "$dir/fuzz_$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "${dict[@]}" \
      "$dir/inputs" "$dir/start" > "$dir/log" 2>&1
    echo $? > "$dir/status"
  ) &
done
wait

failed=0
for target in "${targets[@]}"; do
  dir="$work/$target"
  status=$(cat "$dir/status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  echo "fuzz_$target: ${runs:-?} runs in ${seconds} s, exit status $status"
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 60 "$dir/log"
    for artifact in "$dir"/artifacts/*; do
      [ -e "$artifact" ] || continue
      echo "--- $(basename "$artifact") (base64):"
      base64 -w 76 "$artifact" | head -n 40
    done
  fi
done

# Anything that the fuzzing user made outside the scratch folders, in the places where
# that user may write at all.
if [ ${#as_user[@]} -gt 0 ]; then
  places=()
  for place in /tmp /var/tmp /dev/shm /run/lock /dev/mqueue; do [ -d "$place" ] && places+=("$place"); done
  strays=$(find "${places[@]}" -xdev -path "$work" -prune -o -user nobody -newer "$work/mark" -print \
             2>/dev/null | head -n 20 || true)
  if [ -n "$strays" ]; then
    echo "written outside the scratch folders:"
    echo "$strays"
    failed=1
  fi
fi
exit $failed
