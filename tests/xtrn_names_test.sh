#!/bin/bash
# Every name that examples/install-xtrn.ini gives Synchronet's installer
# (exec/install-xtrn.js) must be one that the installer defines: it evaluates
# the values of settings, type and event in the context of
# exec/load/sbbsdefs.js, and one unknown name stops it with a ReferenceError
# and "Installed 0 external programs".
#
# The names below are those of sbbsdefs.js in Synchronet's source
# (gitlab.synchro.net/main/sbbs, exec/load/sbbsdefs.js): the bits of
# xtrn[x].settings, the drop-file types and the values of bbs.user_event().
# XTRN_LWRCASE, XTRN_SH, XTRN_PAUSE and XTRN_NOECHO came later than the rest,
# so older boards lack them: the example uses none of those.
set -u
ini=${1:?usage: xtrn_names_test.sh examples/install-xtrn.ini}

known=(
  # settings bits
  XTRN_MULTIUSER XTRN_ANSI XTRN_IO_INTS XTRN_MODUSERDAT XTRN_WWIVCOLOR XTRN_EVENTONLY
  XTRN_STARTUPDIR XTRN_REALNAME XTRN_SWAP XTRN_FREETIME XTRN_QUICKBBS XTRN_EXPANDLF
  XTRN_QUOTEALL XTRN_QUOTENONE XTRN_NATIVE XTRN_STRIPKLUDGE XTRN_CHKTIME
  XTRN_LWRCASE XTRN_SH XTRN_PAUSE XTRN_NOECHO
  # drop-file types
  XTRN_NONE XTRN_SBBS XTRN_WWIV XTRN_GAP XTRN_RBBS XTRN_WILDCAT XTRN_PCBOARD XTRN_SPITFIRE
  XTRN_UTI XTRN_SR XTRN_RBBS1 XTRN_TRIBBS XTRN_DOOR32
  # events
  EVENT_LOGON EVENT_LOGOFF EVENT_NEWUSER EVENT_BIRTHDAY EVENT_POST EVENT_UPLOAD EVENT_DOWNLOAD
)
# Names that only newer versions define, which the example must not need.
newer=(XTRN_LWRCASE XTRN_SH XTRN_PAUSE XTRN_NOECHO)

[[ -f $ini ]] || { echo "no $ini" >&2; exit 1; }
faults=0 used=0
while IFS= read -r line; do
  line=${line%%;*}
  [[ $line =~ ^[[:space:]]*(settings|type|event)[[:space:]]*=(.*)$ ]] || continue
  for name in $(grep -oE '[A-Za-z_][A-Za-z0-9_]*' <<<"${BASH_REMATCH[2]}"); do
    used=$((used + 1))
    if ! printf '%s\n' "${known[@]}" | grep -qx -- "$name"; then
      echo "FAIL: $name (${BASH_REMATCH[1]}) is not defined by Synchronet's sbbsdefs.js" >&2
      faults=$((faults + 1))
    elif printf '%s\n' "${newer[@]}" | grep -qx -- "$name"; then
      echo "FAIL: $name (${BASH_REMATCH[1]}) is unknown to older versions of Synchronet" >&2
      faults=$((faults + 1))
    fi
  done
done <"$ini"
[[ $used -gt 0 ]] || { echo "FAIL: $ini names no settings, type or event" >&2; exit 1; }
[[ $faults -eq 0 ]] || exit 1
echo "ok: $used names of $ini are Synchronet's"
