#!/usr/bin/env bash
# Every relative link of the README and the guide in docs/ must lead
# somewhere: to a file that exists and, for a link with #anchor, to a
# heading of that file whose anchor GitHub would make. Run over the source
# tree and over the installed copies (share/doc/bravik), where the guide
# ships beside the README.
#
#   links_test.sh DIR...     DIR holds README.md and docs/
#   links_test.sh --self-test
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The anchors of a Markdown file's headings, one a line, as GitHub makes
# them: lower case, punctuation but - and _ dropped, each blank a -, a
# repeated anchor numbered -1, -2, ... Code blocks are skipped. Letters
# beyond ASCII are dropped too, as GitHub drops the guide's only one (½, a
# number sign); a heading with é would need them kept.
anchors() {
  LC_ALL=C awk '
    /^```/ { code = !code; next }
    code { next }
    /^#+ / {
      h = $0
      sub(/^#+ +/, "", h)
      h = tolower(h)
      gsub(/[^a-z0-9 _-]/, "", h)
      gsub(/ /, "-", h)
      n = seen[h]++
      print (n ? h "-" n : h)
    }' "$1"
}

# The links of a Markdown file outside code: "target" of [text](target)
# and ![alt](target), one a line, with the line number before a tab.
links() {
  LC_ALL=C awk '
    /^```/ { code = !code; next }
    code { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) ]+\)/)) {
        print NR "\t" substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

# check_tree DIR: every relative link of DIR/README.md and DIR/docs/**/*.md.
# Prints one line per broken link; returns the count.
check_tree() {
  local root=$1 broken=0 file n target path anchor dest
  local -a files
  mapfile -t files < <(cd "$root" && { [[ -f README.md ]] && echo README.md; find docs -name '*.md' 2>/dev/null; } | LC_ALL=C sort)
  [[ ${#files[@]} -gt 1 ]] || { echo "$root: no README.md and docs/ to check" >&2; return 1; }
  for file in "${files[@]}"; do
    while IFS=$'\t' read -r n target; do
      case $target in
        http://* | https://* | mailto:*) continue ;;
      esac
      path=${target%%#*}
      anchor=
      [[ $target == *#* ]] && anchor=${target#*#}
      if [[ -z $path ]]; then
        dest=$root/$file
      else
        dest=$(dirname "$root/$file")/$path
      fi
      if [[ ! -e $dest ]]; then
        echo "$root/$file:$n: $target: no such file" >&2
        broken=$((broken + 1))
        continue
      fi
      if [[ -n $anchor ]]; then
        if [[ ! -f $dest || $dest != *.md ]] || ! anchors "$dest" | grep -qxF -- "$anchor"; then
          echo "$root/$file:$n: $target: no heading with the anchor #$anchor" >&2
          broken=$((broken + 1))
        fi
      fi
    done < <(links "$root/$file")
  done
  return "$broken"
}

if [[ ${1:-} == --self-test ]]; then
  # A tree with one good link of each kind and one broken link of each kind:
  # the checker must find exactly the broken ones.
  t=$tmp/self
  mkdir -p "$t/docs/boards" "$t/docs/screens"
  : >"$t/docs/screens/a.png"
  cat >"$t/README.md" <<'EOF'
# Front page

See [the board](docs/boards/b.md#quick-start), ![a picture](docs/screens/a.png),
[here](#front-page), `[code](nowhere.md)` and [the web](https://example.org/x).
[Gone](docs/gone.md) and [bad anchor](docs/boards/b.md#no-such-heading).
EOF
  cat >"$t/docs/boards/b.md" <<'EOF'
# The board: ENiGMA½ & co.

[Back](../../README.md) · [self](#the-board-enigma--co)

## Quick start

```text
[not a link](missing.md)
```

[Up one too many](../../../README.md)
EOF
  out=$(check_tree "$t" 2>&1)
  rc=$?
  [[ $rc -eq 3 ]] || fail "self-test: $rc broken links found, not 3: $out"
  for want in 'docs/gone.md: no such file' '#no-such-heading' '../../../README.md: no such file'; do
    grep -qF -- "$want" <<<"$out" || fail "self-test: '$want' not reported: $out"
  done
  finish "the link checker finds broken links and passes good ones"
  exit
fi

[[ $# -gt 0 ]] || { echo "usage: links_test.sh DIR... | --self-test" >&2; exit 2; }
for dir; do
  check_tree "$dir" || fail "$dir: broken links above"
done
finish "every relative link of the README and docs/ resolves in: $*"
