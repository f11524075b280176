/*
 * Holds the table of the door's options and turns the value given for each into a field of
 * DoorOptionsRec. The table settles the form of an option, such as whether it takes a value, while
 * TakeDoorOption checks what the value says and stores it. The two are joined only by the option
 * ids, so a new option that has something to store needs both a row and a case.
 */
#include "base/door_options.h"

#include <string>

#include "base/integer.h"

namespace {

// OptionHelpLines indents the help but does not wrap it, so long texts are broken here by hand
// with '\n'. The defaults named in the texts, such as 254 and 10, are plain words that must be
// kept in step with the real ones.
constexpr OptionSpec kDoorOptions[] = {
    {kDoorDropFile, "--dropfile", "PATH",
     "read the board's drop file PATH (CHAIN.TXT, DOOR.SYS,\n"
     "DOOR32.SYS, DORINFO*.DEF) in place of CHAIN.TXT"},
    {kDoorBoard, "--board", "NAME", "the board's name on the screens"},
    {kDoorSysop, "--sysop", "NAME", "the sysop's name"},
    {kDoorLog, "--log", "FILE", "the sysop log to append to (at most 80 characters)"},
    {kDoorSysopModeLevel, "--sysop-mode-level", "N",
     "open sysop mode from security level N (default 254)"},
    {kDoorCharset, "--charset", "SET",
     "what the caller's line speaks: cp437 (the default),\n"
     "utf-8, or auto (ask the terminal)"},
    {kDoorKeys, "--keys", "SET",
     "take the caller's keys as cp437, utf-8, or auto (a\n"
     "whole UTF-8 letter as itself, any other byte as cp437),\n"
     "whatever --charset says"},
    {kDoorSocket, "--socket", "HOW",
     "how the socket DOOR32.SYS hands over is spoken: telnet\n"
     "(the caller's own connection) or raw (a board's pair\n"
     "that did the telnet work); default: as the board on\n"
     "its line 4 speaks it (Synchronet raw, others telnet)"},
    {kDoorPauseAtEnd, "--pause-at-end", "",
     "after the last screen, wait for a key at [Press Any\n"
     "Key], for a board that paints its menu over it at once"},
    {kDoorIdleLimit, "--idle-limit", "MINUTES",
     "end the call as a hang-up when the caller sends\n"
     "nothing for MINUTES (default 10; 0: never)"},
    {kDoorHelp, "--help", "", "show this help and exit", true},
    {kDoorVersion, "--version", "", "show the version and exit", true},
};

// "cp437", "utf-8" (or "utf8"), "auto", in any letter case; false for others.
bool CharsetNamed(std::string v, WireCharset &out, bool auto_allowed) {
  // v is the function's own copy, so the caller's spelling survives for a refusal. Only A to Z are
  // changed, whatever the locale: "UTF-8" becomes "utf-8".
  for (char &c : v)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  if (v == "cp437")
    out = WireCharset::Cp437;
  else if (v == "utf-8" || v == "utf8")
    out = WireCharset::Utf8;
  else if (v == "auto" && auto_allowed)
    out = WireCharset::Auto;
  else
    return false;
  return true;
}

} // namespace

std::span<const OptionSpec> DoorOptionTable() { return kDoorOptions; }

ParseResult TakeDoorOption(int id, const std::string &value, DoorOptionsRec &out) {
  // Made from the value as it was typed, before any change of letter case, and used in refusals
  // only; the fields get the raw value.
  const std::string quoted = "'" + ShownWord(value) + "'";
  switch (id) {
  case kDoorDropFile:
    // "--dropfile=" passes the reading of the command line with an empty value, so the empty name
    // has to be caught here.
    if (value.empty())
      return ParseResult::Fail("option --dropfile needs a file");
    out.DropFile = value;
    break;
  case kDoorBoard:
    out.BoardName = value;
    break;
  case kDoorSysop:
    out.SysopName = value;
    break;
  case kDoorLog:
    // The log's path is kept in the call record's 80 bytes; a longer one
    // would name another file.
    if (value.size() > 80)
      return ParseResult::Fail("option --log: the path is longer than 80 bytes");
    out.LogPath = value;
    break;
  case kDoorSysopModeLevel:
    if (!ParseInteger(value, out.SysopModeLevel))
      return ParseResult::Fail("option --sysop-mode-level: " + quoted + " is not a whole number");
    // Tells a level that was given from one left at its default, which the number alone cannot do
    // when the two are equal.
    out.SysopModeLevelGiven = true;
    break;
  case kDoorCharset:
    if (!CharsetNamed(value, out.Charset, true))
      return ParseResult::Fail("option --charset takes cp437, utf-8 or auto, not " + quoted);
    break;
  case kDoorKeys: {
    // The name goes into a local first, so a refused one leaves out.Keys as it was.
    WireCharset keys = WireCharset::Cp437;
    if (!CharsetNamed(value, keys, true))
      return ParseResult::Fail("option --keys takes cp437, utf-8 or auto, not " + quoted);
    out.Keys = keys;
    break;
  }
  case kDoorSocket: {
    std::string v = value;
    for (char &c : v)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    if (v == "telnet")
      out.Socket = SocketSpeech::Telnet;
    else if (v == "raw")
      out.Socket = SocketSpeech::Raw;
    else
      return ParseResult::Fail("option --socket takes telnet or raw, not " + quoted);
    break;
  }
  case kDoorPauseAtEnd:
    out.PauseAtEnd = true;
    break;
  case kDoorIdleLimit:
    // The number is parsed straight into the record and its range is checked afterwards, so the
    // field can be relied on only when the result is Ok. 0 is within the range and means no limit.
    if (!ParseInteger(value, out.IdleLimit) || out.IdleLimit < 0 || out.IdleLimit > kMaxIdleLimit)
      return ParseResult::Fail("option --idle-limit takes minutes from 0 to " +
                               std::to_string(kMaxIdleLimit) + ", not " + quoted);
    break;
  // --help and --version come here if they are passed in: they have no value to check and nothing
  // to store, so the result is Ok.
  default:
    break;
  }
  return {};
}
