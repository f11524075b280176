/*
 * Turns a program's words into options and plain words by a table the program supplies, and prints
 * the help from that same table. ReadCommandLine walks the words once from left to right and
 * returns at the first refusal. It uses CommandLine::Find as it goes to notice a repeated option,
 * and ShownWord makes control bytes in refused words visible.
 */
#include "base/command_line.h"

#include <algorithm>
#include <cstdio>

std::string ShownWord(std::string_view word) {
  std::string out;
  for (char c : word) {
    // Where char is signed, a byte such as 0xE9 would be negative, compare below 32 and be shown
    // as a control.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

const GivenOption *CommandLine::Find(int id) const {
  for (const GivenOption &g : Options)
    if (g.Id == id)
      return &g;
  return nullptr;
}

ParseResult ReadCommandLine(const std::vector<std::string> &args, std::span<const OptionSpec> table,
                            const CommandLineRules &rules, CommandLine &out) {
  out = CommandLine{};
  auto named = [&](std::string_view word) {
    const std::string shown = ShownWord(word);
    return rules.QuoteNames ? "'" + shown + "'" : shown;
  };
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 3 || !arg.starts_with("--")) {
      if (rules.Words == WordRule::Anywhere) {
        out.Words.push_back(arg);
        continue;
      }
      // i stays on this word, so the insert after the loop keeps it and everything behind it.
      if (rules.Words == WordRule::EndOptions)
        break;
      return ParseResult::Fail("unexpected argument " + named(arg));
    }
    // The first "=" splits the word, so "--text=a=b" gives the value "a=b"; without one, eq is
    // npos and substr takes the whole word.
    const std::size_t eq = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, eq);
    const OptionSpec *spec = nullptr;
    for (const OptionSpec &s : table)
      if (s.Name == name)
        spec = &s;
    if (spec == nullptr)
      return ParseResult::Fail("unknown option " + named(name));
    // Name is a view of the table's text, which must outlive out; Value is a copy.
    GivenOption given{spec->Id, spec->Name, {}};
    if (spec->Value.empty()) {
      if (eq != std::string::npos)
        return ParseResult::Fail("option " + std::string(spec->Name) + " takes no value");
    } else if (eq != std::string::npos) {
      given.Value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      given.Value = args[++i];
    } else {
      return ParseResult::Fail("option " + std::string(spec->Name) + " needs a value");
    }
    if (out.Find(spec->Id) != nullptr)
      return ParseResult::Fail("option " + std::string(spec->Name) + " is given twice");
    out.Options.push_back(std::move(given));
    if (spec->EndsReading) {
      out.ended_ = true;
      return {};
    }
  }
  out.Words.insert(out.Words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // Only words after "--" can get here under Refused, since the loop refuses the others.
  if (rules.Words == WordRule::Refused && !out.Words.empty())
    return ParseResult::Fail("unexpected argument " + named(out.Words.front()));
  return {};
}

std::string OptionHelpLines(std::span<const OptionSpec> table, std::string_view eol) {
  constexpr std::size_t kHelpColumn = 24;
  std::string out;
  for (const OptionSpec &s : table) {
    std::string line = "  " + std::string(s.Name);
    if (!s.Value.empty())
      line += " " + std::string(s.Value);
    // Two spaces at least part the name from its help: 8 characters are padded to 24, but 28
    // become 30.
    line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
    std::string_view help = s.Help;
    for (;;) {
      const std::size_t nl = help.find('\n');
      line += help.substr(0, nl);
      out += line;
      out += eol;
      if (nl == std::string_view::npos)
        break;
      help.remove_prefix(nl + 1);
      line.assign(kHelpColumn, ' ');
    }
  }
  return out;
}
