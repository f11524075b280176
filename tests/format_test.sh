#!/usr/bin/env bash
# The C and C++ sources are as clang-format (the tree's .clang-format) leaves
# them. Another major version of clang-format formats some lines otherwise, so
# the check runs only with the one the tree is formatted with (Debian 12's,
# 14); with none or another it is skipped (exit 77).
#   format_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: format_test.sh SOURCE_DIR}
want=14
tool=$(command -v clang-format-$want || command -v clang-format || true)
if [[ -z $tool ]]; then
  echo "clang-format is not installed; skipped (apt-get install clang-format)"
  exit 77
fi
major=$("$tool" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if [[ $major != "$want" ]]; then
  echo "clang-format $major is not $want, which the tree is formatted with; skipped"
  exit 77
fi
cd "$src" || exit 1
if [[ -d .git ]] && command -v git >/dev/null; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find base kit door installer tests fuzz bench -name '*.c' -o -name '*.cpp' -o -name '*.h')
fi
if ! "$tool" --dry-run --Werror "${files[@]}"; then
  echo "FAIL: run: clang-format -i \$(git ls-files '*.c' '*.cpp' '*.h')" >&2
  exit 1
fi
echo "${#files[@]} files formatted"
