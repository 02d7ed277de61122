# The shared frame of the packaging tests, sourced by each: a scratch
# folder $work removed at exit, fail (counts and goes on, so one run shows
# every fault) and finish (the verdict and the exit status).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
  fi
  echo "ok"
  exit 0
}
