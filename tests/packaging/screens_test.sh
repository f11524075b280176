#!/usr/bin/env bash
# The README's pictures of the door: each PNG in docs/screens/ has beside it
# the door's bytes that it was rendered from (NAME.ans), and those bytes are
# still what the door writes today on the same scripted calls
# (scripts/screens --check), and each PNG is the rendering of its .ans. The
# guide's page of what a caller sees (docs/caller.md) shows every picture. A copy with one byte changed must be caught.
#
#   screens_test.sh SOURCE_DIR BRAVIK BRAVINST
set -uo pipefail

src=${1:?usage: screens_test.sh SOURCE_DIR BRAVIK BRAVINST}
bravik=${2:?}
bravinst=${3:?}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# An AddressSanitizer build runs under faketime's preloaded library too.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

screens=$src/docs/screens
names=(welcome messages welcome-sysop sysop-mode news)

"$src/scripts/screens" --check "$screens" --bravik "$bravik" --bravinst "$bravinst" \
  || fail "the pictures' bytes are not what the door writes today"

for n in "${names[@]}"; do
  grep -q "](screens/$n.png)" "$src/docs/caller.md" || fail "docs/caller.md does not show docs/screens/$n.png"
  if [[ -f $screens/$n.png ]]; then
    [[ $(head -c 8 "$screens/$n.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] \
      || fail "$n.png is not a PNG file"
  fi
done

# Each PNG is the rendering of the .ans beside it (ansilove of Debian 12
# renders the same bytes to the same file).
if ! command -v ansilove >/dev/null; then
  fail "ansilove is not installed (apt-get install ansilove); the PNGs are not checked"
else
  for n in "${names[@]}"; do
    [[ -f $screens/$n.ans && -f $screens/$n.png ]] || continue
    ansilove -q -f 80x25 -c 80 -o "$tmp/$n.png" "$screens/$n.ans" >/dev/null 2>&1
    cmp -s "$tmp/$n.png" "$screens/$n.png" || fail "$n.png is not the rendering of $n.ans; run scripts/screens"
  done
fi

# The check notices a change of one byte.
cp -r "$screens" "$tmp/screens"
perl -0777 -pi -e 's/Welcome to: /Welcome to:_/ or exit 1' "$tmp/screens/welcome.ans" \
  || fail "welcome.ans has no 'Welcome to: '"
if "$src/scripts/screens" --check "$tmp/screens" --bravik "$bravik" --bravinst "$bravinst" 2>"$tmp/err"; then
  fail "a changed welcome.ans was not noticed"
fi
grep -q 'welcome: ' "$tmp/err" || fail "the check does not name the changed screen: $(cat "$tmp/err")"

finish "screens checks passed"
