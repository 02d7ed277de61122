# shellcheck shell=bash
# The helpers the benchmark scripts share: timing, their options, the build
# and the corpus. Sourced, not run; paths are taken from the repository root.

# seconds COMMAND...: runs the command and prints its wall-clock time in
# seconds, to the millisecond.
seconds() {
  local start=$EPOCHREALTIME
  "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

# median NUMBER...: the median, to the millisecond.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
  printf "%.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratio A B: A / B to two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

# usage: prints the running script's header comment, which is its usage.
usage() { sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

# check_repeat NAME: --repeat must have been given a number of rounds.
check_repeat() {
  [[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "$1: --repeat needs a number >= 1" >&2; exit 2; }
}

# photo_bench_options NAME ARG...: the options of the benchmarks that time
# pixlette-batch over a folder of photographs:
#   --photos DIR   the *.JPG files of DIR instead of the script's corpus
#   --repeat N     timed rounds
#   --binary PATH  this pixlette-batch instead of building one
#   -h, --help     the script's header
# Sets photos_dir, repeat and binary, whose defaults the script sets before.
# A script with options of its own defines own_option ARG, which takes one
# and answers 0, or answers 1 for an argument it does not know.
# shellcheck disable=SC2034  # the variables are the calling script's
photo_bench_options() {
  local name=$1
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --repeat) repeat=${2:?--repeat needs a number}; shift ;;
      --binary) binary=${2:?--binary needs a path}; shift ;;
      --photos) photos_dir=${2:?--photos needs a folder}; shift ;;
      -h|--help) usage; exit 0 ;;
      *)
        if ! declare -F own_option >/dev/null || ! own_option "$1"; then
          echo "$name: unknown argument '$1'" >&2
          exit 2
        fi ;;
    esac
    shift
  done
  check_repeat "$name"
}

# build_bench [--gui] TARGET...: builds the targets for timing, Release and
# without the tests, in build-bench/ (no window) or, with --gui, in
# build-bench-gui/ (the window's library too).
build_bench() {
  local dir=build-bench gui=OFF
  if [ "$1" = --gui ]; then dir=build-bench-gui gui=ON; shift; fi
  echo "== building $* (Release)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPIXLETTE_GUI=$gui -DPIXLETTE_TESTS=OFF >/dev/null
  cmake --build "$dir" -j2 --target "$@" >/dev/null
}

# processor_round ROUND CSV: runs each command named in the array `timed`
# (its command line in the associative array `command`) once through
# hyperfine, in an order that rotates with ROUND, so that a busy moment of a
# shared machine falls on all of them alike; appends each one's processor
# time (user + system) to times[NAME] and its wall-clock time to walls[NAME],
# both associative arrays of the caller. No shell between hyperfine and the
# command: its user and system times are the command's own, threads included.
# shellcheck disable=SC2154  # timed, command, times and walls are the caller's
processor_round() {
  local round=$1 csv=$2 i name mean user system
  local args=()
  for ((i = 0; i < ${#timed[@]}; i++)); do
    name=${timed[(i + round) % ${#timed[@]}]}
    args+=(-n "$name" "${command[$name]}")
  done
  hyperfine --runs 1 --ignore-failure --style none --shell none --export-csv "$csv" \
    "${args[@]}" >/dev/null 2>&1
  # command,mean,stddev,median,user,system,min,max
  while IFS=, read -r name mean _ _ user system _; do
    [ "$name" = command ] && continue
    times[$name]+=" $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')"
    walls[$name]+=" $mean"
  done < "$csv"
}

# ensure_corpus quick|small|full|formats DIR: makes that set of bench/make-corpus.sh
# in DIR, unless a whole one is there already.
ensure_corpus() {
  local set=$1 dir=$2
  [ -f "$dir/.complete" ] && return 0
  echo "== making the corpus in $dir"
  if [ "$set" = quick ]; then bench/make-corpus.sh "$dir"; else bench/make-corpus.sh "--$set" "$dir"; fi
  touch "$dir/.complete"
}

# full_corpus_photos NAME: sets photos to the *.JPG files of photos_dir, which
# is made the 48 photographs of bench/make-corpus.sh --full (in
# bench/corpus-full, made when it is not there) when the script was given
# none. Sets corpus too.
# shellcheck disable=SC2034  # the variables are the calling script's
full_corpus_photos() {
  corpus=bench/corpus-full
  if [ -z "$photos_dir" ]; then
    ensure_corpus full "$corpus"
    photos_dir=$corpus/photos
  fi
  photos_dir=$(realpath "$photos_dir")
  shopt -s nullglob
  photos=("$photos_dir"/*.JPG)
  [ ${#photos[@]} -gt 0 ] || { echo "$1: no *.JPG files in $photos_dir" >&2; exit 1; }
}

# interleaved_rounds: processor_round for $repeat rounds over the calling
# script's array `timed` (names) and associative array `command` (name:
# command line); adds each round's processor time to the associative array
# `times`, and sets `cpu` to each command's median. Uses $work for
# hyperfine's file.
# shellcheck disable=SC2004,SC2034,SC2154  # the arrays are the calling script's
interleaved_rounds() {
  local round name
  local -A walls=()  # processor_round's wall-clock times, not reported here
  for ((round = 0; round < repeat; round++)); do
    processor_round "$round" "$work/round.csv"
    echo "   round $((round + 1)) of $repeat, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  done
  for name in "${timed[@]}"; do
    # shellcheck disable=SC2086
    cpu[$name]=$(median ${times[$name]})
  done
}
