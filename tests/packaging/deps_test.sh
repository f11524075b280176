#!/usr/bin/env bash
# scripts/deps, the installer of the Debian packages that scripts/demo and
# scripts/test need, on a fake machine: PATH holds only stand-ins for
# dpkg-query, apt-get, sudo and id, which record what they were asked, so
# the root, sudo and no-sudo paths run without installing anything.
#
#   deps_test.sh SCRIPTS_DEPS
set -uo pipefail

deps=${1:?usage: deps_test.sh SCRIPTS_DEPS}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The tools the script may use besides the stand-ins.
mkdir "$tmp/base"
for tool in bash env mktemp cat rm sed; do
  ln -s "$(command -v "$tool")" "$tmp/base/$tool"
done

# A machine: FAKE_INSTALLED lists the installed packages; FAKE_UID is the
# user; apt-get fails when FAKE_APT_FAILS is set; with_sudo adds sudo.
make_machine() { # dir with_sudo(0/1) with_dpkg(0/1)
  local bin=$1/bin
  mkdir -p "$bin"
  cp -P "$tmp"/base/* "$bin/"
  cat >"$bin/id" <<'EOF'
#!/bin/bash
[[ $1 == -u ]] && echo "${FAKE_UID:-0}"
EOF
  if [[ $3 -eq 1 ]]; then
    cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
# dpkg-query -W -f=FORMAT PACKAGE
pkg=${!#}
for p in $FAKE_INSTALLED; do
  [[ $p == "$pkg" ]] && { printf installed; exit 0; }
done
echo "dpkg-query: no packages found matching $pkg" >&2
exit 1
EOF
    cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get uid=${FAKE_EFFECTIVE_UID:-$FAKE_UID} frontend=${DEBIAN_FRONTEND:-} $*" >>"$FAKE_LOG"
if [[ -n ${FAKE_APT_FAILS:-} && $1 == install ]]; then
  echo "E: Unable to locate package $FAKE_APT_FAILS" >&2
  exit 100
fi
echo "Reading package lists..."
EOF
  fi
  if [[ $2 -eq 1 ]]; then
    cat >"$bin/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$FAKE_LOG"
FAKE_EFFECTIVE_UID=0 exec "$@"
EOF
  fi
  chmod +x "$bin"/*
}

all=$("$deps" --list test)
[[ -n $all ]] || fail "--list test names no packages"
for pkg in libgtest-dev libvterm-dev pkg-config cmake lintian faketime tmux; do
  grep -qx "$pkg" <<<"$all" || fail "the test packages lack $pkg"
done
build=$("$deps" --list build)
grep -q libgtest-dev <<<"$build" && fail "building the programs asks for the test libraries"
[[ $("$deps" --list build demo | sort | uniq -d) == "" ]] || fail "--list names a package twice"

# run DIR UID INSTALLED PURPOSE...: the script on that machine; sets out, rc, log.
run() {
  local dir=$1 uid=$2 installed=$3
  shift 3
  : >"$dir/log"
  out=$(env -i PATH="$dir/bin" FAKE_LOG="$dir/log" FAKE_UID="$uid" FAKE_INSTALLED="$installed" \
    FAKE_APT_FAILS="${apt_fails:-}" TMPDIR="$tmp" "$tmp/base/bash" "$deps" "$@" 2>&1)
  rc=$?
  log=$(cat "$dir/log")
}

make_machine "$tmp/root" 0 1
make_machine "$tmp/user" 1 1
make_machine "$tmp/nosudo" 0 1
make_machine "$tmp/other" 0 0
everything=$(tr '\n' ' ' <<<"$all")

# Everything there: nothing said, nothing run.
run "$tmp/root" 0 "$everything" test
[[ $rc -eq 0 && -z $out && -z $log ]] || fail "all installed: rc $rc, said '$out', ran '$log'"

# Root with two packages missing: update, then install just those two.
run "$tmp/root" 0 "${everything/libvterm-dev /}" test
want_log='apt-get uid=0 frontend=noninteractive update -qq
apt-get uid=0 frontend=noninteractive install -y -qq --no-install-recommends libvterm-dev'
[[ $rc -eq 0 ]] || fail "root install: rc $rc: $out"
[[ $log == "$want_log" ]] || fail "root install ran:
$log"
[[ $out == "== Installing libvterm-dev (to build and run the tests)" ]] \
  || fail "root install said: '$out'"

# A user with sudo: the same through sudo.
run "$tmp/user" 1000 "build-essential" demo
want_log='sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
apt-get uid=0 frontend=noninteractive update -qq
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends cmake pkg-config libedit-dev
apt-get uid=0 frontend=noninteractive install -y -qq --no-install-recommends cmake pkg-config libedit-dev'
[[ $rc -eq 0 && $log == "$want_log" ]] || fail "sudo install: rc $rc, ran:
$log"
grep -q "Installing cmake pkg-config libedit-dev " <<<"$out" || fail "sudo install did not say what: '$out'"

# A user without sudo: nothing run, the command to give as root, failure.
run "$tmp/nosudo" 1000 "" build
[[ $rc -eq 1 && -z $log ]] || fail "no sudo: rc $rc, ran '$log'"
grep -q "apt-get update && apt-get install --no-install-recommends build-essential cmake" <<<"$out" \
  || fail "no sudo: the message does not give the command: '$out'"

# apt-get fails: its messages are shown and the script fails.
apt_fails=cmake run "$tmp/root" 0 "" demo
[[ $rc -eq 1 ]] || fail "a failing apt-get: rc $rc"
grep -q "E: Unable to locate package cmake" <<<"$out" || fail "apt's error not shown: '$out'"

# --dry-run prints the commands and runs nothing.
run "$tmp/root" 0 "" --dry-run screens
[[ $rc -eq 0 && -z $log ]] || fail "--dry-run ran '$log'"
grep -q '^+ env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends build-essential cmake faketime ansilove$' <<<"$out" \
  || fail "--dry-run printed: '$out'"

# No dpkg and apt-get: the packages are named, nothing fails.
run "$tmp/other" 0 "" build
[[ $rc -eq 0 ]] || fail "without dpkg: rc $rc"
grep -q "build-essential cmake" <<<"$out" || fail "without dpkg the packages are not named: '$out'"

# A purpose that does not exist.
run "$tmp/root" 0 "" docs-for-everything
[[ $rc -eq 2 ]] || fail "an unknown purpose: rc $rc"

finish "deps checks passed"
