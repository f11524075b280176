#include "door/options.h"

#include <string_view>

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
         "  --help                show this help and exit\r\n"
         "  --version             show the version and exit\r\n"
         "  --charset SET         what the caller's line speaks: cp437 (the default),\r\n"
         "                        utf-8, or auto (ask the terminal)\r\n"
         "  --keys SET            take the caller's keys as cp437 or utf-8, whatever\r\n"
         "                        --charset says\r\n"
         "  --                    ends the options: the next word is the directory\r\n"
         "\r\n"
         "Exit status: 0, also when the door tells the caller why it cannot run; a\r\n"
         "run-time error's code; 2 for an option it does not know.\r\n"
         "\r\n"
         "Full documentation: man bravik\r\n";
}

std::string DoorVersionText() { return "bravik " BRAVIK_VERSION "\r\n"; }
