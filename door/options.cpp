#include "door/options.h"

#include <string_view>

#include "base/integer.h"

DoorOptionsRec DoorOptions;

void ResetDoorOptions() { DoorOptions = DoorOptionsRec{}; }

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
    if (name == "--help")
      r = flag(out.Help);
    else if (name == "--version")
      r = flag(out.Version);
    else if (name == "--dropfile") {
      r = text(out.DropFile);
      if (r.Ok() && out.DropFile.empty())
        r = ParseResult::Fail("option --dropfile needs a file");
    } else if (name == "--board")
      r = maybe(out.BoardName);
    else if (name == "--sysop")
      r = maybe(out.SysopName);
    else if (name == "--log") {
      r = maybe(out.LogPath);
      // The log's path is kept in the call record's 80 bytes; a longer one
      // would name another file.
      if (r.Ok() && out.LogPath->size() > 80)
        r = ParseResult::Fail("option --log: the path is longer than 80 bytes");
    } else if (name == "--sysop-mode-level") {
      std::string v;
      r = text(v);
      if (r.Ok() && !ParseInteger(v, out.SysopModeLevel))
        r = ParseResult::Fail("option --sysop-mode-level: '" + v + "' is not a whole number");
    } else
      r = ParseResult::Fail("unknown option " + name);
    if (r.Failed())
      return r;
  }
  if (i < args.size())
    out.BoardDir = args[i];
  return {};
}
