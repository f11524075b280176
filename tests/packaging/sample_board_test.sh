#!/usr/bin/env bash
# The sample board of scripts/demo: made afresh in its own directory, never
# writing outside it, with the configuration the real installer writes, and
# good for a real run of the door, as a caller and as the sysop.
#
#   sample_board_test.sh MAKE_SAMPLE_BOARD BRAVINST BRAVIK
set -uo pipefail

make_board=${1:?usage: sample_board_test.sh MAKE_SAMPLE_BOARD BRAVINST BRAVIK}
bravinst=${2:?}
bravik=${3:?}

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
keys_pid=
cleanup() {
  [[ -n $keys_pid ]] && kill "$keys_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Everything the helper could touch by mistake: the board's parent with a
# neighbour file, the working directory it is started from, and HOME.
mkdir "$tmp/parent" "$tmp/cwd" "$tmp/home"
echo neighbour >"$tmp/parent/neighbour.txt"
echo keep >"$tmp/cwd/keep.txt"
board=$tmp/parent/board

# A listing of the whole temporary tree apart from the board: names, types,
# sizes, modes and contents.
snapshot() {
  (cd "$tmp" && find . -path ./parent/board -prune -o -printf '%p %y %s %m\n' | LC_ALL=C sort
   cd "$tmp" && find . -path ./parent/board -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
}

mkboard() {
  (cd "$tmp/cwd" && HOME=$tmp/home "$make_board" "$@")
}

# ---- making the board ------------------------------------------------------
before=$(snapshot)
mkboard --bravinst "$bravinst" "$board" || fail "make-sample-board failed"
after=$(snapshot)
if [[ $before != "$after" ]]; then
  fail "make-sample-board wrote outside the board directory"
  diff <(echo "$before") <(echo "$after") >&2
fi

files=$(cd "$board" && find . -mindepth 1 -printf '%P %y\n' | LC_ALL=C sort)
want_files='.bravik-sample-board f
board d
board/BRAVIK.QNC f
board/CHAIN.TXT f
data d
gfiles d
gfiles/TODAY.LOG f'
if [[ $files != "$want_files" ]]; then
  fail "the sample board holds other files"
  diff <(echo "$want_files") <(echo "$files") >&2
fi

# BRAVIK.QNC from the answers board, gfiles, data, 255, 254: three 256-byte
# strings in the order GFILES, DATA, main directory, a zero word, then the
# two levels, little-endian.
field() { # text: its length byte, the text, zeros up to 256 bytes
  printf "\\$(printf '%03o' "${#1}")%s" "$1"
  head -c $((255 - ${#1})) /dev/zero
}
{ field gfiles; field data; field board; printf '\0\0\377\0\376\0'; } >"$tmp/want.qnc"
cmp "$tmp/want.qnc" "$board/board/BRAVIK.QNC" >&2 || fail "BRAVIK.QNC is not the installer's record"

chain=$board/board/CHAIN.TXT
[[ $(wc -l <"$chain") -eq 29 ]] || fail "CHAIN.TXT has $(wc -l <"$chain") lines, not 29"
grep -q $'\r' "$chain" && fail "CHAIN.TXT has CR bytes; a Linux board writes LF line ends"
line() { sed -n "$1p" "$chain"; }
[[ $(line 11) == 10 ]] || fail "caller's security level is '$(line 11)', not 10"
[[ $(line 13) == 0 ]] || fail "the caller is marked as the sysop"
[[ $(line 17)$(line 19) == gfiles/TODAY.LOG ]] || fail "lines 17 and 19 do not name gfiles/TODAY.LOG"
[[ -f $board/gfiles/TODAY.LOG && ! -s $board/gfiles/TODAY.LOG ]] || fail "the sysop log is not an empty file"

# ---- afresh on every run, and only over its own boards ---------------------
echo stray >"$board/gfiles/Message.QND"
mkboard --sysop --bravinst "$bravinst" "$board" || fail "make-sample-board --sysop failed over an old board"
[[ -e $board/gfiles/Message.QND ]] && fail "a second run kept a file of the old board"
[[ $(line 11) == 255 && $(line 13) == 1 ]] || fail "--sysop does not make the caller the sysop (level 255)"
[[ $(line 15) == 1 ]] || fail "--sysop caller is local; the door would log nothing for the sysop"

# --keep: the door's files stay, only the caller changes.
echo kept >"$board/gfiles/Message.QND"
echo 'Wrote News..' >"$board/gfiles/TODAY.LOG"
qnc_before=$(md5sum <"$board/board/BRAVIK.QNC")
mkboard --keep --bravinst "$bravinst" "$board" || fail "make-sample-board --keep failed"
[[ $(cat "$board/gfiles/Message.QND" 2>/dev/null) == kept ]] || fail "--keep did not keep Message.QND"
[[ $(cat "$board/gfiles/TODAY.LOG") == 'Wrote News..' ]] || fail "--keep did not keep the sysop log"
[[ $(md5sum <"$board/board/BRAVIK.QNC") == "$qnc_before" ]] || fail "--keep changed BRAVIK.QNC"
[[ $(line 11) == 10 && $(line 13) == 0 ]] || fail "--keep after --sysop: the caller is not the level-10 caller"
rm -rf "$tmp/parent/new"
mkboard --keep --bravinst "$bravinst" "$tmp/parent/new" || fail "make-sample-board --keep without a board failed"
[[ -f $tmp/parent/new/board/BRAVIK.QNC && -f $tmp/parent/new/gfiles/TODAY.LOG ]] || fail "--keep without a board made none"
rm -rf "$tmp/parent/new"
mkboard --sysop --bravinst "$bravinst" "$board" || fail "make-sample-board --sysop failed"

mkdir "$tmp/parent/mine"
echo precious >"$tmp/parent/mine/file"
for keep in "" --keep; do
  if mkboard $keep --bravinst "$bravinst" "$tmp/parent/mine" 2>/dev/null; then
    fail "make-sample-board $keep took over a directory that it did not make"
  fi
done
[[ $(cat "$tmp/parent/mine/file" 2>/dev/null) == precious ]] || fail "make-sample-board harmed a directory it did not make"
rm -rf "$tmp/parent/mine"

# ---- the door on the sample board ------------------------------------------
# Keys come through a pipe that stays open until the door has ended: when the
# pipe closed early the door would take that for a hang-up. If the door waits
# for a key that never comes, the writer gives up after 20 seconds and the
# door ends as on a hang-up, so the checks below fail instead of hanging.
run_door() { # keys as printf %b text; output file
  local rc
  exec 3< <(exec 2>/dev/null; printf '%b' "$1"; exec sleep 20)
  keys_pid=$!
  (cd "$board" && exec env -u BBS "$bravik" board) <&3 >"$2"
  rc=$?
  exec 3<&-
  kill "$keys_pid" 2>/dev/null
  keys_pid=
  return $rc
}
qnd_text() { # file offset: the ShortStr stored there
  local len
  len=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  [[ -n $len ]] && dd if="$1" bs=1 skip=$(($2 + 1)) count="$len" status=none
}

# The sysop (board made with --sysop above): no message, a key at the pause,
# K and Y kill the news, C leaves sysop mode; the bulletin finds it killed.
run_door 'N KYC' "$tmp/sysop.out"
rc=$?
[[ $rc -eq 0 ]] || fail "door as sysop: exit code $rc"
grep -aq 'Sysop Mode Activated...' "$tmp/sysop.out" || fail "level 255 did not reach sysop mode"
grep -aq '\[No News Available\]' "$tmp/sysop.out" || fail "the bulletin did not find the killed news"
printf 'Killed the News..\r\n' | cmp -s - "$board/gfiles/TODAY.LOG" \
  || fail "sysop log after K: $(od -c "$board/gfiles/TODAY.LOG" | head -3)"
[[ $(stat -c %s "$board/gfiles/NEWS.QND" 2>/dev/null) == 3851 ]] || fail "NEWS.QND is not one 3851-byte record"
[[ $(qnd_text "$board/gfiles/NEWS.QND" 0) == KILLED ]] || fail "NEWS.QND is not marked KILLED"

# A caller on a fresh board: writes a message, confirms it, a key at the pause;
# there is no news yet.
mkboard --bravinst "$bravinst" "$board" || fail "make-sample-board failed"
run_door 'YHello from the demo\rY ' "$tmp/caller.out"
rc=$?
[[ $rc -eq 0 ]] || fail "door as caller: exit code $rc"
grep -aq 'Sysop Mode Activated' "$tmp/caller.out" && fail "level 10 reached sysop mode"
grep -aq 'Welcome to: ' "$tmp/caller.out" || fail "no welcome screen"
grep -aq '\[No News available\] ' "$tmp/caller.out" || fail "a board without news did not say so"
printf ' - Changed Next User Message..\r\n' | cmp -s - "$board/gfiles/TODAY.LOG" \
  || fail "sysop log after a message: $(od -c "$board/gfiles/TODAY.LOG" | head -3)"
msg=$board/gfiles/Message.QND
[[ $(stat -c %s "$msg" 2>/dev/null) == 1282 ]] || fail "Message.QND is not one 1282-byte record"
for off in 2 258 514 770; do
  [[ $(qnd_text "$msg" $off) == '[No Message]' ]] || fail "Message.QND line at offset $off: '$(qnd_text "$msg" $off)'"
done
[[ $(qnd_text "$msg" 1026) == 'Hello from the demo' ]] || fail "Message.QND newest line: '$(qnd_text "$msg" 1026)'"
gfiles=$(cd "$board/gfiles" && ls -A | LC_ALL=C sort | tr '\n' ' ')
[[ $gfiles == '.MESSAGE.QND.lock Message.QND TODAY.LOG ' ]] || fail "GFILES holds '$gfiles' after the call"

# ---- what the demo shows: the door in a real UTF-8 terminal ----------------
# As scripts/demo runs it: tmux stands for the user's UTF-8 terminal, and the
# door speaks UTF-8 (--charset utf-8). Row 2 is the outer frame's top border
# (columns 4 to 76) with the title bar written over it from column 6.
tmux_sock=$tmp/tmux.sock
tmux_stop() { tmux -S "$tmux_sock" kill-server 2>/dev/null; }
if ! command -v tmux >/dev/null; then
  fail "tmux is needed (apt-get install tmux)"
else
  mkboard --bravinst "$bravinst" "$board" || fail "make-sample-board failed"
  trap 'tmux_stop; cleanup' EXIT
  LANG=C.UTF-8 tmux -S "$tmux_sock" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$board' && exec env -u BBS LANG=C.UTF-8 '$bravik' --charset utf-8 board"
  screen=
  for _ in $(seq 200); do # up to 20 seconds for the question under the frames
    screen=$(tmux -S "$tmux_sock" capture-pane -p 2>/dev/null)
    grep -q 'Write Message For Next Users? \[Y/N\]:' <<<"$screen" && break
    sleep 0.1
  done
  rule() { local s= i; for ((i = 0; i < $1; i++)); do s+='═'; done; printf '%s' "$s"; }
  want_row2="   ╔═[BRAVIK v3.01 By Tamsolt  Quendry Software]$(rule 27)╗"
  want_row14="   ╚$(rule 71)╝"
  row() { sed -n "$1p" <<<"$screen" | sed 's/ *$//'; }
  [[ $(row 2) == "$want_row2" ]] || fail "row 2 in the terminal: '$(row 2)'"
  [[ $(row 3) == "   ║  Welcome to: Sample Board"*"║" ]] || fail "row 3 in the terminal: '$(row 3)'"
  [[ $(row 14) == "$want_row14" ]] || fail "row 14 in the terminal: '$(row 14)'"
  tmux -S "$tmux_sock" send-keys n
  tmux -S "$tmux_sock" send-keys x
  for _ in $(seq 200); do
    tmux -S "$tmux_sock" has-session 2>/dev/null || break
    sleep 0.1
  done
  tmux -S "$tmux_sock" has-session 2>/dev/null && fail "the door did not end after N and a key"
  tmux_stop
fi

finish "sample board checks passed"
