#include "door/options.h"

#include <string_view>

#include "base/integer.h"

namespace {

// "cp437", "utf-8" (or "utf8"), "auto", in any letter case; false for others.
bool CharsetNamed(std::string v, WireCharset &out, bool auto_allowed) {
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

DoorOptionsRec DoorOptions;

void DoorOptionsReset() { DoorOptions = DoorOptionsRec{}; }

ParseResult ParseDoorOptions(const std::vector<std::string> &args, DoorOptionsRec &out) {
  out = DoorOptionsRec{};
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.size() < 2 || a.compare(0, 2, "--") != 0)
      break;
    // "--name=value" and "--name value" both give an option its value.
    std::string name = a, value;
    bool has_value = false;
    if (std::size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    auto flag = [&](bool &field) -> ParseResult {
      if (has_value)
        return ParseResult::Fail("option " + name + " takes no value");
      field = true;
      return {};
    };
    // An option with a value takes it after "=" or as the next argument.
    auto text = [&](std::string &field) -> ParseResult {
      if (!has_value) {
        if (i + 1 >= args.size())
          return ParseResult::Fail("option " + name + " needs a value");
        value = args[++i];
      }
      field = value;
      return {};
    };
    auto maybe = [&](std::optional<std::string> &field) -> ParseResult {
      std::string v;
      ParseResult r = text(v);
      field = v;
      return r;
    };
    ParseResult r;
    std::string v;
    WireCharset cs = WireCharset::Cp437;
    if (name == "--help") {
      r = flag(out.Help);
    } else if (name == "--version") {
      r = flag(out.Version);
    } else if (name == "--charset") {
      r = text(v);
      if (!r.Failed() && !CharsetNamed(v, out.Charset, true))
        r = ParseResult::Fail("option --charset takes cp437, utf-8 or auto, not '" + v + "'");
    } else if (name == "--keys") {
      r = text(v);
      if (!r.Failed() && !CharsetNamed(v, cs, false))
        r = ParseResult::Fail("option --keys takes cp437 or utf-8, not '" + v + "'");
      out.Utf8Keys = cs == WireCharset::Utf8;
    } else if (name == "--dropfile") {
      r = text(out.DropFile);
      if (r.Ok() && out.DropFile.empty())
        r = ParseResult::Fail("option --dropfile needs a file");
    } else if (name == "--board") {
      r = maybe(out.BoardName);
    } else if (name == "--sysop") {
      r = maybe(out.SysopName);
    } else if (name == "--log") {
      r = maybe(out.LogPath);
      // The log's path is kept in the call record's 80 bytes; a longer one
      // would name another file.
      if (r.Ok() && out.LogPath->size() > 80)
        r = ParseResult::Fail("option --log: the path is longer than 80 bytes");
    } else if (name == "--sysop-mode-level") {
      r = text(v);
      if (r.Ok() && !ParseInteger(v, out.SysopModeLevel))
        r = ParseResult::Fail("option --sysop-mode-level: '" + v + "' is not a whole number");
    } else {
      r = ParseResult::Fail("unknown option " + name);
    }
    if (r.Failed())
      return r;
  }
  if (i < args.size())
    out.BoardDir = args[i];
  return {};
}

// One line per option, the value's placeholder after its name; an option
// added to the parser above gets its line here.
std::string DoorUsageText() {
  return "Usage: bravik [OPTION]... BOARD-DIRECTORY\r\n"
         "The logon door: the board runs it for every caller, with the directory\r\n"
         "that holds its BRAVIK.QNC.\r\n"
         "\r\n"
         "  --dropfile PATH       read the board's drop file PATH (CHAIN.TXT, DOOR.SYS,\r\n"
         "                        DOOR32.SYS, DORINFO*.DEF) in place of CHAIN.TXT\r\n"
         "  --board NAME          the board's name on the screens\r\n"
         "  --sysop NAME          the sysop's name\r\n"
         "  --log FILE            the sysop log to append to (at most 80 characters)\r\n"
         "  --sysop-mode-level N  open sysop mode from security level N (default 254)\r\n"
         "  --help                show this help and exit\r\n"
         "  --version             show the version and exit\r\n"
         "  --charset SET         what the caller's line speaks: cp437 (the default),\r\n"
         "                        utf-8, or auto (ask the terminal)\r\n"
         "  --keys SET            take the caller's keys as cp437 or utf-8, whatever\r\n"
         "                        --charset says\r\n"
         "  --                    ends the options: the next word is the directory\r\n"
         "\r\n"
         "Exit status: 0, also when the door tells the caller why it cannot run; a\r\n"
         "run-time error's code; 2 for an option it does not know or a bad value.\r\n"
         "\r\n"
         "Full documentation: man bravik\r\n";
}

std::string DoorVersionText() { return "bravik " BRAVIK_VERSION "\r\n"; }
