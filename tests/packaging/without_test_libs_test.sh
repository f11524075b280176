#!/usr/bin/env bash
# The two programs configure and build with only a compiler and CMake: with
# GoogleTest and libvterm hidden, configuring names the missing test
# libraries and how to get them, both programs build, no test is set up, and
# a debug build installs its programs with their debugging information.
# With only libvterm hidden, only libvterm is named.
#
#   without_test_libs_test.sh SOURCE_DIR CMAKE CXX_COMPILER
set -uo pipefail

src=${1:?usage: without_test_libs_test.sh SOURCE_DIR CMAKE CXX_COMPILER}
cmake=${2:?}
cxx=${3:?}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure() { # build dir, extra arguments...
  local dir=$1
  shift
  PKG_CONFIG_LIBDIR= "$cmake" -S "$src" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$dir.log" 2>&1
}

# ---- both hidden ------------------------------------------------------------
build=$tmp/build
if ! configure "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
  cat "$build.log" >&2
  fail "configuring without the test libraries failed"
else
  log=$(tr -s ' \n' ' ' <"$build.log")
  for want in "The tests are not built" "GoogleTest (Debian: libgtest-dev)" \
              "libvterm (Debian: libvterm-dev)" "scripts/deps test" "scripts/test"; do
    grep -qF "$want" <<<"$log" || fail "configuring does not say '$want':
$(cat "$build.log")"
  done
  if ! "$cmake" --build "$build" -j4 >"$tmp/build.out" 2>&1; then
    tail -30 "$tmp/build.out" >&2
    fail "building without the test libraries failed"
  fi
  for prog in door/bravik installer/bravinst; do
    [[ -x $build/$prog ]] || fail "$prog was not built"
  done
  grep -qi warning "$tmp/build.out" && fail "the build warns: $(grep -i warning "$tmp/build.out" | head -3)"
  [[ -f $build/CTestTestfile.cmake ]] && grep -q add_test -r "$build" --include=CTestTestfile.cmake \
    && fail "tests were set up without their libraries"
  # A debug build installs its programs as built, with debugging information.
  if "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.out" 2>&1; then
    # Read whole first: grep -q would stop reading early, and readelf's
    # SIGPIPE would fail the pipeline under pipefail.
    sections=$(readelf -S -W "$tmp/prefix/bin/bravik")
    grep -q '\.debug_info' <<<"$sections" \
      || fail "a debug build installed bravik without its debugging information"
  else
    cat "$tmp/install.out" >&2
    fail "cmake --install of the debug build failed"
  fi
fi

# ---- only libvterm hidden ---------------------------------------------------
if [[ -f /usr/include/gtest/gtest.h || -n $(find /usr/lib* -name 'GTestConfig.cmake' 2>/dev/null | head -1) ]]; then
  if configure "$tmp/vterm" -DCMAKE_BUILD_TYPE=Release; then
    grep -q "libvterm (Debian: libvterm-dev)" "$tmp/vterm.log" || fail "libvterm hidden: not named"
    grep -q "GoogleTest (Debian" "$tmp/vterm.log" && fail "libvterm hidden: GoogleTest named though it is there"
  else
    cat "$tmp/vterm.log" >&2
    fail "configuring without libvterm failed"
  fi
fi

finish "build without the test libraries passed"
