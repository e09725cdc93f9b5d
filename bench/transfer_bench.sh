#!/usr/bin/env bash
# End-to-end figures of tessera-cli against cat, the cost of reading the input once and
# writing the output once.
#
#   bench/transfer_bench.sh [--cli PATH] [--size MB] [--runs N]   Embed and Extract of one
#       document naming 200 pictures of random sizes (about MB megabytes in all), and a
#       second Embed of the document that already holds them
#   bench/transfer_bench.sh --scale [--cli PATH]                  1,000 and 10,000 small
#       pictures, to show how the cost grows with their number, and their Extract against
#       tar -x of the same files
#   bench/transfer_bench.sh --batch [--docs N] [--doc-kb K] [--jobs J] [--cli PATH]
#       a batch of N (default 4,000) documents of two pictures, about K kilobytes (default
#       8) in all, embedded and extracted with --jobs 1 against --jobs J (default 0: one
#       worker per processor); beside it, the limit: cp of the same pictures into an empty
#       folder, by one process against J at once
#   bench/transfer_bench.sh --missing [--cli PATH]                embed of a document that
#       holds 5,000 small pictures whose files are missing (it writes them out and flushes
#       them before it saves) against extract of the same document followed by sync
#   --before PATH (with all but --batch)  also runs another tessera-cli, an earlier build,
#       in the same alternation, and prints its figures beside: before and after from one
#       run on one machine
#
# Runs alternate between tessera-cli and cat, RUNS times each after a warm-up, and the
# medians are printed with their ratios, and the peak resident memory of each tessera
# run against the document's size.  Embed is also set against cat followed by an fsync
# of its output, as a save flushes the document: on a disk that is the fair comparison.
set -euo pipefail
bash "$(dirname "$0")/../scripts/deps.sh" bench  # bc and GNU time do the measuring

cli="$(dirname "$0")/../build/cli/tessera-cli"
size_mb=100
runs=5
mode=size
docs=4000
doc_kb=8
jobs=0
before=
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --size) size_mb="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --scale) mode=scale; shift ;;
    --batch) mode=batch; shift ;;
    --missing) mode=missing; shift ;;
    --docs) docs="$2"; shift 2 ;;
    --doc-kb) doc_kb="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --before) before="$(realpath "$2")"; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--size MB] [--runs N] [--scale | --batch [--docs N] | --missing]" >&2; exit 2 ;;
  esac
done
cli="$(realpath "$cli")"
[ -x "$cli" ] || { echo "no tessera-cli at $cli (build first)" >&2; exit 2; }
[ -z "$before" ] || [ -x "$before" ] || { echo "no tessera-cli at $before" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tessera-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# make_corpus DIR COUNT TOTAL_BYTES: COUNT pictures of random sizes in DIR/pics, named by
# the image elements of DIR/plain.xml.
make_corpus() {
  local dir="$1" count="$2" total="$3" i size
  mkdir -p "$dir/pics"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<album>'
    for ((i = 0; i < count; i++)); do
      # sizes from 0.2x to 1.8x the mean
      size=$(( total / count * (20 + RANDOM % 161) / 100 ))
      head -c "$size" /dev/urandom > "$dir/pics/p$i.png"
      echo "  <image name=\"pics/p$i.png\"/>"
    done
    echo '</album>'
  } > "$dir/plain.xml"
}

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# timed NAME COMMAND...: runs the command, appends its seconds to $work/NAME.t and, for
# tessera runs, its peak resident kilobytes to $work/NAME.m.
timed() {
  local name="$1"; shift
  local t0 t1
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l >> "$work/$name.t"
  cat "$work/rss" >> "$work/$name.m"
}

# run_pair DIR: alternates embed / cat and extract / cat in DIR, RUNS times after a
# warm-up; then embeds the embedded document again (its pictures are all stored, so each
# is replaced), and where DIR holds pics.tar, unpacks it with tar -x as well.
run_pair() {
  local dir="$1" r
  rm -f "$work"/*.t "$work"/*.m
  for ((r = 0; r <= runs; r++)); do
    both embed timed_embed "$dir" "$r"
    timed cat_embed sh -c 'cat "$1"/pics/* > "$1/cat.out"' sh "$dir"
    timed cat_sync sh -c 'cat "$1"/pics/* > "$1/cat.out" && sync "$1/cat.out"' sh "$dir"
    both extract timed_extract "$dir" "$r"
    timed cat_extract sh -c 'cat "$1/doc.xml" > "$1/cat.out"' sh "$dir"
    if [ -f "$dir/pics.tar" ]; then
      timed tar_extract tar -xf "$dir/pics.tar" -C "$dir/untar"
    fi
    both embed_again timed_again "$dir" "$r"
    if [ "$r" -eq 0 ]; then rm -f "$work"/*.t "$work"/*.m; fi  # the warm-up does not count
  done
  rm -f "$dir/again.xml" "$dir/before_embed.xml" "$dir/cat.out"
}

# both NAME STEP DIR RUN: STEP for this tessera-cli, and with --before for the earlier one
# too, each going first in every other run: a step that flushes to the disk pays for what
# the one before it left unwritten, which would otherwise fall on one of them alone.
both() {
  local name="$1" step="$2" dir="$3" r="$4"
  if [ -z "$before" ]; then "$step" "$name" "$cli" "$dir"; return; fi
  if (( r % 2 == 0 )); then
    "$step" "$name" "$cli" "$dir"; "$step" "before_$name" "$before" "$dir"
  else
    "$step" "before_$name" "$before" "$dir"; "$step" "$name" "$cli" "$dir"
  fi
}
# The steps, each as NAME PROGRAM DIR.  Extract reads the document that this tessera-cli
# embedded; embed again stores every picture of that document once more.
timed_embed() {
  local doc="$3/doc.xml"
  [ "$1" = embed ] || doc="$3/$1.xml"
  cp "$3/plain.xml" "$doc"
  timed "$1" "$2" embed "$doc"
}
timed_extract() { timed "$1" "$2" extract "$3/doc.xml"; }
timed_again() { cp "$3/doc.xml" "$3/again.xml"; timed "$1" "$2" embed "$3/again.xml"; }

med() { median < "$work/$1.t"; }
peak_mb() { sort -n "$work/$1.m" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }

ratio() { echo "$(med "$1") / $(med "$2")" | bc -l; }

report() {
  local dir="$1" doc_mb pics_mb largest_mb
  doc_mb=$(du -m --apparent-size "$dir/doc.xml" | cut -f1)
  pics_mb=$(du -mc --apparent-size "$dir"/pics/* | tail -1 | cut -f1)
  largest_mb=$(find "$dir/pics" -type f -printf '%s\n' | sort -n | tail -1 | awk '{ printf "%.2f", $1 / 1048576 }')
  printf 'pictures %s MB (largest %s MB), document %s MB, medians of %s runs\n' \
    "$pics_mb" "$largest_mb" "$doc_mb" "$runs"
  local prefix label
  for prefix in "" before_; do
    [ -s "$work/${prefix}embed.t" ] || continue
    label=after; [ -n "$prefix" ] && label=before
    [ -n "$before" ] || label=
    printf '  %s\n' "$label"
    printf '  embed    %7.3f s   cat of the pictures %7.3f s   ratio %.2f   peak %s MB (%.2fx document)\n' \
      "$(med ${prefix}embed)" "$(med cat_embed)" "$(ratio ${prefix}embed cat_embed)" \
      "$(peak_mb ${prefix}embed)" "$(echo "$(peak_mb ${prefix}embed) / $doc_mb" | bc -l)"
    printf '  embed    %7.3f s   cat + fsync         %7.3f s   ratio %.2f\n' \
      "$(med ${prefix}embed)" "$(med cat_sync)" "$(ratio ${prefix}embed cat_sync)"
    printf '  again    %7.3f s   cat of the pictures %7.3f s   ratio %.2f   peak %s MB (%.2fx document)\n' \
      "$(med ${prefix}embed_again)" "$(med cat_embed)" "$(ratio ${prefix}embed_again cat_embed)" \
      "$(peak_mb ${prefix}embed_again)" "$(echo "$(peak_mb ${prefix}embed_again) / $doc_mb" | bc -l)"
    printf '  extract  %7.3f s   cat of the document %7.3f s   ratio %.2f   peak %s MB (%.2fx document)\n' \
      "$(med ${prefix}extract)" "$(med cat_extract)" "$(ratio ${prefix}extract cat_extract)" \
      "$(peak_mb ${prefix}extract)" "$(echo "$(peak_mb ${prefix}extract) / $doc_mb" | bc -l)"
    if [ -s "$work/tar_extract.t" ]; then
      printf '  extract  %7.3f s   tar -x of the files %7.3f s   ratio %.2f\n' \
        "$(med ${prefix}extract)" "$(med tar_extract)" "$(ratio ${prefix}extract tar_extract)"
    fi
  done
  printf '  embed memory bound 64 MB + 3x the largest picture: %.1f MB\n' "$(echo "64 + 3 * $largest_mb" | bc -l)"
}

# make_batch DIR COUNT KB: COUNT documents in DIR, each naming two pictures of KB/4 to
# 3KB/4 kilobytes.
make_batch() {
  local dir="$1" count="$2" half=$(( $3 * 1000 / 2 )) i
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do
    head -c $(( half / 2 + RANDOM % (half + 1) )) /dev/urandom > "$dir/a$i.png"
    head -c $(( half / 2 + RANDOM % (half + 1) )) /dev/urandom > "$dir/b$i.png"
    printf '<doc><image name="a%d.png"/><image name="b%d.png"/></doc>\n' "$i" "$i" > "$dir/n$i.xml"
  done
}

# run_batch DIR JOBS: embeds, then extracts, every document of DIR with --jobs JOBS,
# RUNS times after a warm-up; the times go to batch_embed_JOBS.t and batch_extract_JOBS.t.
# Each embed starts from documents that name their pictures only, and each extract
# writes into a fresh empty folder; cp of the pictures by JOBS processes (one when JOBS
# is 1) into a fresh empty folder is timed beside, as batch_cp_JOBS.t.
run_batch() {
  local dir="$1" jobs="$2" r lanes
  lanes=$jobs; [ "$lanes" -eq 0 ] && lanes=$(nproc)
  rm -f "$work/batch_embed_$jobs".* "$work/batch_extract_$jobs".* "$work/batch_cp_$jobs".*
  for ((r = 0; r <= runs; r++)); do
    (cd "$dir" && for f in n*.xml; do cp "$f" "d${f#n}"; done)
    (cd "$dir" && timed "batch_embed_$jobs" "$cli" embed -q --jobs "$jobs" d*.xml)
    rm -rf "$dir/out" && mkdir "$dir/out"
    (cd "$dir" && timed "batch_extract_$jobs" "$cli" extract -q --jobs "$jobs" -o out d*.xml)
    rm -rf "$dir/out" && mkdir "$dir/out"
    (cd "$dir" && ls ./*.png > pictures.txt &&
      timed "batch_cp_$jobs" sh -c 'xargs -P "$1" -n "$2" cp -t out < pictures.txt' sh "$lanes" \
        $(( ($(wc -l < pictures.txt) + lanes - 1) / lanes )))
    if [ "$r" -eq 0 ]; then rm -f "$work/batch_embed_$jobs".* "$work/batch_extract_$jobs".* "$work/batch_cp_$jobs".*; fi
  done
  rm -rf "$dir/out"
}

# run_missing DIR: DIR/stored.xml holds every picture of DIR/pics; RUNS times after a
# warm-up, with the pictures' files gone each time, embeds it (the pictures are written out
# and flushed first) and extracts it followed by sync.  Each run starts from a synced disk.
lose_pictures() { rm -rf "$1/pics" && mkdir "$1/pics" && cp "$1/stored.xml" "$1/doc.xml" && sync; }
run_missing() {
  local dir="$1" r
  rm -f "$work"/*.t "$work"/*.m
  for ((r = 0; r <= runs; r++)); do
    lose_pictures "$dir"
    timed missing_embed "$cli" embed "$dir/doc.xml"
    if [ -n "$before" ]; then
      lose_pictures "$dir"
      timed before_missing_embed "$before" embed "$dir/doc.xml"
    fi
    lose_pictures "$dir"
    timed extract_sync sh -c '"$1" extract "$2" && sync' sh "$cli" "$dir/doc.xml"
    if [ "$r" -eq 0 ]; then rm -f "$work"/*.t "$work"/*.m; fi  # the warm-up does not count
  done
}

if [ "$mode" = missing ]; then
  make_corpus "$work/m" 5000 $(( 5000 * 2000 ))
  cp "$work/m/plain.xml" "$work/m/stored.xml"
  "$cli" -q embed "$work/m/stored.xml"
  run_missing "$work/m"
  printf '5,000 stored pictures whose files are missing (%s MB), medians of %s runs\n' \
    "$(du -m --apparent-size "$work/m/stored.xml" | cut -f1)" "$runs"
  for prefix in "" before_; do
    [ -s "$work/${prefix}missing_embed.t" ] || continue
    label=after; [ -n "$prefix" ] && label=before
    [ -n "$before" ] || label=
    printf '  %-6s embed %7.3f s   extract + sync %7.3f s   ratio %.2f (goal <= 2)\n' "$label" \
      "$(med ${prefix}missing_embed)" "$(med extract_sync)" "$(ratio ${prefix}missing_embed extract_sync)"
  done
elif [ "$mode" = batch ]; then
  make_batch "$work/b" "$docs" "$doc_kb"
  run_batch "$work/b" 1
  run_batch "$work/b" "$jobs"
  printf '%s documents of about %s kB, %s processors, medians of %s runs\n' "$docs" "$doc_kb" "$(nproc)" "$runs"
  for step in embed extract cp; do
    printf '  %-8s --jobs 1 %7.3f s   --jobs %s %7.3f s   speed-up %.1fx\n' "$step" \
      "$(med "batch_${step}_1")" "$jobs" "$(med "batch_${step}_$jobs")" \
      "$(echo "$(med "batch_${step}_1") / $(med "batch_${step}_$jobs")" | bc -l)"
  done
elif [ "$mode" = size ]; then
  make_corpus "$work/c" 200 $(( size_mb * 1000 * 1000 ))
  run_pair "$work/c"
  report "$work/c"
else
  declare -A embed_t extract_t before_embed_t before_extract_t
  for count in 1000 10000; do
    make_corpus "$work/s$count" "$count" $(( count * 2000 ))
    mkdir "$work/s$count/untar"
    tar -cf "$work/s$count/pics.tar" -C "$work/s$count" pics
    run_pair "$work/s$count"
    echo "$count pictures:"
    report "$work/s$count"
    embed_t[$count]=$(med embed)
    extract_t[$count]=$(med extract)
    if [ -n "$before" ]; then
      before_embed_t[$count]=$(med before_embed)
      before_extract_t[$count]=$(med before_extract)
    fi
    rm -rf "$work/s$count"
  done
  printf '10,000 against 1,000 pictures: embed %.1fx, extract %.1fx the time\n' \
    "$(echo "${embed_t[10000]} / ${embed_t[1000]}" | bc -l)" "$(echo "${extract_t[10000]} / ${extract_t[1000]}" | bc -l)"
  if [ -n "$before" ]; then
    printf '  before: embed %.1fx, extract %.1fx the time\n' \
      "$(echo "${before_embed_t[10000]} / ${before_embed_t[1000]}" | bc -l)" \
      "$(echo "${before_extract_t[10000]} / ${before_extract_t[1000]}" | bc -l)"
  fi
fi
