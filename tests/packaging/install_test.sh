#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks what a sysop gets:
# the two programs, stripped, their two man pages, compressed, and the
# documentation directory (the README and the guide in docs/ with its
# pictures, the copyright file, the changelog, the examples), nothing else, and man pages that render
# without warnings. The Debian package must hold the same files under /usr,
# with a real description and maintainer, and pass lintian: every tag that
# lintian still reports must be one that the package's overrides explain.
#
#   install_test.sh BUILD_DIR [CMAKE] [CPACK]
set -uo pipefail

build=${1:?usage: install_test.sh BUILD_DIR [CMAKE] [CPACK]}
cmake=${2:-cmake}
cpack=${3:-cpack}

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

src=$(cd "$(dirname "$0")/../.." && pwd)
# Everything in examples/ of the source tree is shipped, whatever it holds.
examples=$(cd "$src/examples" && find . -type f -printf 'share/doc/bravik/examples/%P\n')
# The guide's pages and pictures, not the pictures' bytes behind them.
guide=$(cd "$src/docs" && find . -type f \( -name '*.md' -o -name '*.png' \) -printf 'share/doc/bravik/docs/%P\n')
expected=$(LC_ALL=C sort <<EOF
bin/bravik
bin/bravinst
share/doc/bravik/README.md
share/doc/bravik/changelog.Debian.gz
share/doc/bravik/copyright
share/lintian/overrides/bravik
share/man/man1/bravik.1.gz
share/man/man1/bravinst.1.gz
$examples
$guide
EOF
)
for doc in examples/CHAIN.TXT examples/install-xtrn.ini docs/install.md docs/boards/wwiv.md docs/changes.md; do
  grep -qx "share/doc/bravik/$doc" <<<"$expected" || fail "the source tree lacks $doc"
done
links_test=$(dirname "${BASH_SOURCE[0]}")/links_test.sh

# ---- cmake --install ------------------------------------------------------
prefix=$tmp/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  fail "cmake --install $build --prefix $prefix failed"
  exit 1
fi
got=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
if [[ $got != "$expected" ]]; then
  fail "installed files differ"
  diff <(echo "$expected") <(echo "$got") >&2
fi
for prog in bravik bravinst; do
  [[ -x $prefix/bin/$prog ]] || fail "bin/$prog is not executable"
  # Stripped: no symbol table and no debugging sections left.
  sections=$(LC_ALL=C readelf -S -W "$prefix/bin/$prog" 2>&1)
  grep -Eq '\.(symtab|debug_info|comment)\b' <<<"$sections" \
    && fail "bin/$prog is installed unstripped: $(grep -Eo '\.(symtab|debug_[a-z]+|comment)\b' <<<"$sections" | tr '\n' ' ')"
done
cmp -s "$src/README.md" "$prefix/share/doc/bravik/README.md" || fail "share/doc/bravik/README.md is not the README"
# The README's links to the guide, and the guide's own, work where they are
# installed.
bash "$links_test" "$prefix/share/doc/bravik" >/dev/null || fail "broken links in the installed guide"
for gz in share/man/man1/bravik.1.gz share/man/man1/bravinst.1.gz share/doc/bravik/changelog.Debian.gz; do
  [[ -f $prefix/$gz ]] || continue
  gzip -t "$prefix/$gz" 2>/dev/null || fail "$gz is not gzip data"
done
[[ -f $prefix/share/man/man1/bravik.1.gz ]] && ! gzip -dc "$prefix/share/man/man1/bravik.1.gz" | cmp -s - "$src/man/bravik.1" \
  && fail "share/man/man1/bravik.1.gz is not man/bravik.1"

# The installed door runs: without an argument it prints its usage text and
# ends with exit code 0.
if [[ -x $prefix/bin/bravik ]]; then
  "$prefix/bin/bravik" </dev/null >"$tmp/usage.out"
  rc=$?
  printf 'Usage:   BRAVIK  [Path of BBS: C:\\BBS] \r\nPlease note the config file is located in your main BBS dir.\r\n\r\n' >"$tmp/usage.want"
  [[ $rc -eq 0 ]] || fail "installed bravik without argument: exit code $rc"
  cmp -s "$tmp/usage.want" "$tmp/usage.out" \
    || fail "installed bravik usage text: $(od -c "$tmp/usage.out" | head -5)"
fi

# The installed installer writes a 774-byte configuration from its answers.
if [[ -x $prefix/bin/bravinst ]]; then
  mkdir "$tmp/board"
  printf '%s\n' "$tmp/board" "$tmp/board" "$tmp/board" 255 254 \
    | "$prefix/bin/bravinst" >/dev/null
  rc=$?
  [[ $rc -eq 0 ]] || fail "installed bravinst: exit code $rc"
  size=$(stat -c %s "$tmp/board/BRAVIK.QNC" 2>/dev/null)
  [[ $size == 774 ]] || fail "installed bravinst wrote BRAVIK.QNC of '${size:-no}' bytes, not 774"
fi

# ---- the examples ------------------------------------------------------------
# The door takes the sample CHAIN.TXT as it is, and a DOOR32.SYS named on
# its command line.
ex=$prefix/share/doc/bravik/examples
run_example() { # directory, output file, command...
  local dir=$1 outf=$2
  shift 2
  (cd "$dir" && printf 'N ' | PATH="$prefix/bin:$PATH" env -u BBS "$@") >"$outf" 2>&1
}
if [[ -x $prefix/bin/bravik && -x $prefix/bin/bravinst && -f $ex/CHAIN.TXT ]]; then
  mkdir "$tmp/ex"
  printf '%s\n' "$tmp/ex" "$tmp/ex" "$tmp/ex" 255 254 | "$prefix/bin/bravinst" >/dev/null
  cp "$ex/CHAIN.TXT" "$tmp/ex/"
  run_example "$tmp/ex" "$tmp/ex.out" bravik "$tmp/ex"
  rc=$?
  [[ $rc -eq 0 ]] || fail "the door on examples/CHAIN.TXT: exit code $rc: $(head -c 300 "$tmp/ex.out")"
  grep -aq 'NIGHT OWL #12!' "$tmp/ex.out" || fail "the door on examples/CHAIN.TXT does not greet NIGHT OWL #12"
  grep -aq 'Sample Board' "$tmp/ex.out" || fail "the door on examples/CHAIN.TXT does not name the board"
fi
if [[ -x $prefix/bin/bravik && -x $prefix/bin/bravinst ]]; then
  mkdir "$tmp/d32"
  printf '%s\n' "$tmp/d32" "$tmp/d32" "$tmp/d32" 255 254 | "$prefix/bin/bravinst" >/dev/null
  # comm type, handle, rate, board software, user number, real name, alias,
  # security level, minutes left, emulation (1 ANSI), node; CR LF as DOS writes it
  printf '%s\r\n' 2 0 38400 'Mystic 1.12' 7 'Jo Smith' 'Night Owl' 10 45 1 1 >"$tmp/d32/door32.sys"
  run_example "$tmp/d32" "$tmp/d32.out" bravik --dropfile "$tmp/d32/door32.sys" "$tmp/d32"
  rc=$?
  [[ $rc -eq 0 ]] || fail "the door with --dropfile door32.sys: exit code $rc: $(head -c 300 "$tmp/d32.out")"
  grep -aq 'NIGHT OWL #7!' "$tmp/d32.out" || fail "the door with --dropfile door32.sys does not greet NIGHT OWL #7"
fi

# The command line that examples/install-xtrn.ini gives Synchronet is one the
# door takes, and within the 100 characters Synchronet keeps of it: the door
# run with it, %n being a node directory, greets the caller of that node.
if [[ -x $prefix/bin/bravik && -x $prefix/bin/bravinst && -f $ex/install-xtrn.ini && -f $ex/CHAIN.TXT ]]; then
  cmd=$(sed -n 's/^cmd *= *//p' "$ex/install-xtrn.ini")
  [[ ${#cmd} -le 100 ]] || fail "install-xtrn.ini's command line has ${#cmd} characters, more than Synchronet keeps"
  mkdir "$tmp/sbbs-node1"
  printf '%s\n' "$tmp/sbbs-node1" "$tmp/sbbs-node1" "$tmp/sbbs-node1" 99 90 | "$prefix/bin/bravinst" >/dev/null
  cp "$ex/CHAIN.TXT" "$tmp/sbbs-node1/"
  read -ra words <<<"${cmd//%n/$tmp/sbbs-node1}"
  [[ ${words[0]} == /usr/bin/bravik ]] || fail "install-xtrn.ini runs ${words[0]}, not the package's /usr/bin/bravik"
  words[0]=$prefix/bin/bravik
  run_example "$tmp/sbbs-node1" "$tmp/sbbs.out" "${words[@]}"
  rc=$?
  [[ $rc -eq 0 ]] || fail "the door with install-xtrn.ini's command line: exit code $rc: $(head -c 300 "$tmp/sbbs.out")"
  grep -aq 'NIGHT OWL #12!' "$tmp/sbbs.out" || fail "the door with install-xtrn.ini's command line does not greet the caller"
fi

# ---- man pages -------------------------------------------------------------
if ! command -v man >/dev/null; then
  fail "man is not installed (apt-get install man-db); the man pages cannot be rendered"
else
  for page in bravik bravinst; do
    file=$prefix/share/man/man1/$page.1.gz
    [[ -f $file ]] || continue
    # --warnings turns on groff's warnings; any text on stderr is a fault.
    MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -E ascii -l "$file" >"$tmp/$page.txt" 2>"$tmp/$page.err"
    rc=$?
    [[ $rc -eq 0 ]] || fail "man -l $page.1: exit code $rc"
    if [[ -s $tmp/$page.err ]]; then
      fail "man -l $page.1 warns:"
      cat "$tmp/$page.err" >&2
    fi
    for section in NAME SYNOPSIS DESCRIPTION; do
      grep -q "^$section" "$tmp/$page.txt" || fail "$page.1 renders without a $section section"
    done
    grep -qi "^ *$page " "$tmp/$page.txt" || grep -qi "^ *$page -" "$tmp/$page.txt" \
      || fail "$page.1: the NAME section does not name $page"
    wide=$(awk 'length($0) > 80' "$tmp/$page.txt")
    [[ -z $wide ]] || fail "$page.1 renders lines wider than 80 columns: $wide"
  done
fi

# ---- cpack -G DEB ----------------------------------------------------------
if command -v "$cpack" >/dev/null && command -v dpkg-deb >/dev/null; then
  pkgdir=$tmp/pkg
  if ! (cd "$build" && "$cpack" -G DEB -B "$pkgdir" >"$tmp/cpack.log" 2>&1); then
    cat "$tmp/cpack.log" >&2
    fail "cpack -G DEB failed"
  else
    debs=("$pkgdir"/*.deb)
    if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
      fail "cpack made ${#debs[@]} packages: ${debs[*]}"
    else
      deb=${debs[0]}
      # Regular files of the package: lines of dpkg-deb -c whose mode starts
      # with "-"; the name is the last field, "./usr/...".
      files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ {print $NF}' | sed 's|^\./||' | LC_ALL=C sort)
      want_deb=$(echo "$expected" | sed 's|^|usr/|')
      if [[ $files != "$want_deb" ]]; then
        fail "the Debian package holds other files"
        diff <(echo "$want_deb") <(echo "$files") >&2
      fi
      [[ $(dpkg-deb -f "$deb" Package) == bravik ]] || fail "package name is not bravik"
      maintainer=$(dpkg-deb -f "$deb" Maintainer)
      [[ $maintainer == *' <'*@*'>' && $maintainer != *localhost* ]] \
        || fail "the maintainer field is no name and address: '$maintainer'"
      description=$(dpkg-deb -f "$deb" Description)
      [[ $(wc -l <<<"$description") -ge 5 ]] || fail "the long description is too short: '$description'"
      grep -q CHAIN.TXT <<<"$description" || fail "the description does not say which drop file the door reads"
      # The package's README is the source tree's.
      dpkg-deb -x "$deb" "$tmp/deb-root"
      cmp -s "$src/README.md" "$tmp/deb-root/usr/share/doc/bravik/README.md" || fail "the package's README is not the README"
      bash "$links_test" "$tmp/deb-root/usr/share/doc/bravik" >/dev/null || fail "broken links in the package's guide"
      if ! command -v lintian >/dev/null; then
        fail "lintian is not installed (apt-get install lintian); the package is not checked"
      else
        # --pedantic shows every tag, the informational ones too; overridden
        # tags are not shown, so any line left is a fault.
        lintian --pedantic -I --tag-display-limit 0 "$deb" >"$tmp/lintian.out" 2>"$tmp/lintian.err"
        rc=$?
        tags=$(grep -E '^[EWIPX]: ' "$tmp/lintian.out")
        # A sanitizer build leaves out the checked string functions on
        # purpose; a package for sysops is made from a normal build.
        if grep -q '^BRAVIK_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
          tags=$(grep -v '^I: bravik: hardening-no-fortify-functions ' <<<"$tags")
        fi
        if [[ -n $tags ]]; then
          fail "lintian reports tags that the overrides do not explain:"
          echo "$tags" >&2
        fi
        [[ $rc -eq 0 ]] || { fail "lintian: exit code $rc"; cat "$tmp/lintian.err" >&2; }
        # Every override says why, on the comment lines before it.
        awk '/^#/ {why = 1; next} /^[^#[:space:]]/ {if (!why) print; why = 0}' \
          "$tmp/deb-root/usr/share/lintian/overrides/bravik" >"$tmp/unexplained"
        [[ -s $tmp/unexplained ]] && fail "lintian overrides without a reason: $(cat "$tmp/unexplained")"
      fi
    fi
  fi
else
  echo "note: cpack or dpkg-deb missing; the Debian package is not checked"
fi

finish "install and package checks passed"
