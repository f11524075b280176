# Sourced by the packaging checks: a temporary directory that goes at the end
# ($tmp), failures counted by fail, and the verdict from finish.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Ends the check: exit code 1 with the count when a check failed, otherwise
# the line given.
finish() {
  if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
