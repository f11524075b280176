#include "installer/options.h"

#include <cstdio>
#include <string_view>

#include "base/board_records.h"
#include "base/integer.h"
#include "base/open_file.h"
#include "base/shortstr.h"

#ifndef BRAVIK_VERSION
#error "the build names the version"
#endif

namespace {

// The answer options in the order of the questions.
struct AnswerOption {
  std::string_view Name;
  bool IsLevel;
};
constexpr AnswerOption kAnswers[] = {
    {"--bbs", false},        {"--gfiles", false},       {"--data", false},
    {"--sysop-level", true}, {"--cosysop-level", true},
};

std::string Quoted(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      q += hex;
    } else {
      q += c;
    }
  }
  return q + "'";
}

// A path as a typed answer holds it: a line of at most 255 characters.
ParseResult CheckPath(std::string_view name, const std::string &value) {
  if (int b = FirstControlByte(value); b >= 0) {
    char what[64];
    std::snprintf(what, sizeof what, "holds the control character %d", b);
    return ParseResult::Fail(std::string(name) + ": " + Quoted(value) + " " + what);
  }
  if (value.size() > Str255::kCapacity)
    return ParseResult::Fail(std::string(name) + ": longer than 255 characters");
  return {};
}

ParseResult CheckLevel(std::string_view name, const std::string &value, std::int16_t &out) {
  std::int32_t v = 0;
  // A typed answer keeps the first 32 characters of a longer word; an option
  // is one whole word, so a longer one is refused rather than cut.
  if (value.size() > kIntegerMaxChars)
    return ParseResult::Fail(std::string(name) + ": " + Quoted(value) + " is longer than " +
                             std::to_string(kIntegerMaxChars) +
                             " characters, the most a number has");
  if (value.empty() || !ParseInteger(value, v))
    return ParseResult::Fail(std::string(name) + ": " + Quoted(value) +
                             " is not a whole number (such as 255, -1 or $FF)");
  // The record keeps the low 16 bits, as it does for a typed level.
  out = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
  return {};
}

// The options of the sysop's commands on the board's records. Each is named
// once here with what it takes; --gfiles stands in for the directory.
struct RecordOption {
  std::string_view Name;
  bool TakesValue;
};
constexpr RecordOption kRecordOptions[] = {
    {"--messages", false}, {"--news", false},  {"--delete", true},
    {"--kill", false},     {"--write", true},  {"--json", false},
};

bool IsRecordOption(std::string_view name, bool &takes_value) {
  for (const RecordOption &o : kRecordOptions)
    if (o.Name == name) {
      takes_value = o.TakesValue;
      return true;
    }
  return false;
}

// The record options given, each once, and the one directory word.
struct RecordWords {
  std::vector<std::pair<std::string, std::string>> Given; // name, value
  std::vector<std::string> Operands;

  const std::string *Value(std::string_view name) const {
    for (const auto &[n, v] : Given)
      if (n == name)
        return &v;
    return nullptr;
  }
  bool Has(std::string_view name) const { return Value(name) != nullptr; }
};

// A message number as the list shows it: 1 to 5.
ParseResult CheckMessageNumber(const std::string &value, int &out) {
  std::int32_t v = 0;
  if (value.empty() || value.size() > 2 || !ParseInteger(value, v) || v < 1 ||
      v > static_cast<std::int32_t>(kMessageLineCount) || value[0] < '0' || value[0] > '9')
    return ParseResult::Fail("--delete: " + Quoted(value) +
                             " is no message number; the messages are numbered 1 to 5, "
                             "oldest first, as bravinst --messages lists them");
  out = static_cast<int>(v);
  return {};
}

// The sysop's commands on the records: --messages or --news, a directory or
// --gfiles, and what to do.
ParseResult CheckRecordOptions(const RecordWords &w, bool other_options,
                               const std::string *gfiles, InstallerOptions &out) {
  const bool messages = w.Has("--messages"), news = w.Has("--news");
  if (messages && news)
    return ParseResult::Fail("--messages and --news go one at a time");
  const char *what = messages ? "--messages" : "--news";
  for (std::string_view name : {"--delete"})
    if (w.Has(name) && !messages)
      return ParseResult::Fail(std::string(name) + " goes with --messages");
  for (std::string_view name : {"--kill", "--write"})
    if (w.Has(name) && !news)
      return ParseResult::Fail(std::string(name) + " goes with --news");
  if (w.Has("--kill") && w.Has("--write"))
    return ParseResult::Fail("--kill and --write go one at a time");
  if (other_options)
    return ParseResult::Fail(std::string(what) +
                             " takes no other option but --gfiles, --delete, --kill, --write "
                             "and --json");
  if (w.Operands.size() > 1)
    return ParseResult::Fail("unexpected argument " + Quoted(w.Operands[1]));
  if (w.Operands.empty() && gfiles == nullptr)
    return ParseResult::Fail(std::string(what) +
                             " needs the node directory (whose BRAVIK.QNC names GFILES) or "
                             "--gfiles PATH");
  if (!w.Operands.empty() && gfiles != nullptr)
    return ParseResult::Fail(std::string(what) +
                             " takes the node directory or --gfiles PATH, not both");
  if (gfiles != nullptr) {
    if (gfiles->empty())
      return ParseResult::Fail("--gfiles: the directory is empty");
    if (ParseResult r = CheckPath("--gfiles", *gfiles); r.Failed())
      return r;
    out.GFilesPath = *gfiles;
  } else {
    out.RecordsDir = w.Operands[0];
    if (out.RecordsDir.empty())
      return ParseResult::Fail(std::string(what) + ": the directory is empty");
    if (ParseResult r = CheckPath(what, out.RecordsDir); r.Failed())
      return r;
  }
  if (const std::string *n = w.Value("--delete"))
    if (ParseResult r = CheckMessageNumber(*n, out.DeleteMessage); r.Failed())
      return r;
  if (const std::string *f = w.Value("--write")) {
    if (f->empty())
      return ParseResult::Fail("--write: the file is empty (- for standard input)");
    if (HoldsNul(*f))
      return ParseResult::Fail("--write: the file name holds a NUL byte");
    out.WriteNews = *f;
  }
  out.KillNews = w.Has("--kill");
  out.Json = w.Has("--json");
  out.Mode = messages ? RunMode::Messages : RunMode::News;
  return {};
}

} // namespace

int FirstControlByte(const std::string &text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127)
      return u;
  }
  return -1;
}

ParseResult ParseOptions(const std::vector<std::string> &args, InstallerOptions &out) {
  out = InstallerOptions{};
  bool given[5] = {};
  std::string values[5];
  bool have_into = false, have_check = false, have_user = false, have_dropfile = false;
  RecordWords records;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--help" || arg == "--version") {
      out.Mode = arg == "--help" ? RunMode::Help : RunMode::Version;
      return {};
    }
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (arg.starts_with("-"))
        return ParseResult::Fail("unexpected argument " + Quoted(arg));
      records.Operands.push_back(arg); // only --messages and --news take one
      continue;
    }
    // --name=value or --name value
    std::string name = arg, value;
    bool inline_value = false;
    if (std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    if (bool takes_value = false; IsRecordOption(name, takes_value)) {
      if (records.Has(name))
        return ParseResult::Fail("option " + name + " is given twice");
      if (!takes_value && inline_value)
        return ParseResult::Fail("option " + name + " takes no value");
      if (takes_value && !inline_value) {
        if (i + 1 == args.size())
          return ParseResult::Fail("option " + name + " needs a value");
        value = args[++i];
      }
      records.Given.emplace_back(name, value);
      continue;
    }
    int answer = -1;
    for (int k = 0; k < 5; ++k)
      if (name == kAnswers[k].Name)
        answer = k;
    if (answer < 0 && name != "--into" && name != "--check" && name != "--user" &&
        name != "--dropfile")
      return ParseResult::Fail("unknown option " + Quoted(name));
    if (!inline_value) {
      if (i + 1 == args.size())
        return ParseResult::Fail("option " + name + " needs a value");
      value = args[++i];
    }
    bool twice = answer >= 0            ? given[answer]
                 : name == "--into"     ? have_into
                 : name == "--user"     ? have_user
                 : name == "--dropfile" ? have_dropfile
                                        : have_check;
    if (twice)
      return ParseResult::Fail("option " + name + " is given twice");
    if (answer >= 0) {
      given[answer] = true;
      values[answer] = value;
    } else if (name == "--into") {
      have_into = true;
      out.Into = value;
    } else if (name == "--user") {
      have_user = true;
      out.User = value;
    } else if (name == "--dropfile") {
      have_dropfile = true;
      out.CheckDropFile = value;
    } else {
      have_check = true;
      out.CheckDir = value;
    }
  }

  int count = 0;
  std::string missing;
  for (int k = 0; k < 5; ++k) {
    count += given[k] ? 1 : 0;
    if (!given[k])
      missing += (missing.empty() ? "" : ", ") + std::string(kAnswers[k].Name);
  }
  if (records.Has("--messages") || records.Has("--news")) {
    const bool others = have_into || have_check || have_user || have_dropfile ||
                        count > (given[1] ? 1 : 0);
    return CheckRecordOptions(records, others, given[1] ? &values[1] : nullptr, out);
  }
  if (!records.Given.empty())
    return ParseResult::Fail(records.Given[0].first + " goes with --messages or --news");
  if (!records.Operands.empty())
    return ParseResult::Fail("unexpected argument " + Quoted(records.Operands[0]));
  if (have_user && !have_check)
    return ParseResult::Fail("--user goes with --check only");
  if (have_dropfile && !have_check)
    return ParseResult::Fail("--dropfile goes with --check");
  if (have_check) {
    if (have_dropfile) {
      if (out.CheckDropFile.empty())
        return ParseResult::Fail("--dropfile: the file is empty");
      if (ParseResult r = CheckPath("--dropfile", out.CheckDropFile); r.Failed())
        return r;
    }
    if (count > 0 || have_into)
      return ParseResult::Fail("--check takes no other option but --user and --dropfile");
    if (have_user && out.User.empty())
      return ParseResult::Fail("--user: the name is empty");
    if (out.CheckDir.empty())
      return ParseResult::Fail("--check: the directory is empty");
    out.Mode = RunMode::Check;
    return {};
  }
  if (count == 0 && !have_into)
    return {}; // the dialogue
  if (count < 5)
    return ParseResult::Fail("the five answer options go together; missing " + missing);
  if (have_into) {
    if (out.Into.empty())
      return ParseResult::Fail("--into: the directory is empty");
    if (ParseResult r = CheckPath("--into", out.Into); r.Failed())
      return r;
  }
  for (int k = 0; k < 3; ++k)
    if (ParseResult r = CheckPath(kAnswers[k].Name, values[k]); r.Failed())
      return r;
  if (ParseResult r = CheckLevel(kAnswers[3].Name, values[3], out.SysopLevel); r.Failed())
    return r;
  if (ParseResult r = CheckLevel(kAnswers[4].Name, values[4], out.CoSysopLevel); r.Failed())
    return r;
  out.BbsPath = values[0];
  out.GFilesPath = values[1];
  out.DataPath = values[2];
  out.Mode = RunMode::Answers;
  return {};
}

std::string HelpText() {
  return "Usage: bravinst\n"
         "  or:  bravinst --bbs PATH --gfiles PATH --data PATH --sysop-level N\n"
         "                --cosysop-level N [--into DIR]\n"
         "  or:  bravinst --check DIR [--user NAME] [--dropfile PATH]\n"
         "Write BRAVIK.QNC, the configuration file of the bravik logon door.\n"
         "\n"
         "Without options bravinst asks its five questions on the terminal, or reads\n"
         "the answers from standard input, one per line.\n"
         "\n"
         "  --bbs PATH            the board directory, where the board writes CHAIN.TXT\n"
         "  --gfiles PATH         the GFILES directory, where the door keeps Message.QND\n"
         "                        and NEWS.QND\n"
         "  --data PATH           the board's DATA directory (kept, not used by the door)\n"
         "  --sysop-level N       the sysop's access level\n"
         "  --cosysop-level N     the co-sysop's access level\n"
         "  --into DIR            write DIR/BRAVIK.QNC, creating DIR when it is missing,\n"
         "                        in place of the file in the --bbs directory\n"
         "  --check DIR           check DIR/BRAVIK.QNC the way the door uses it, as the\n"
         "                        user who runs bravinst; write nothing. Run as root,\n"
         "                        it checks as the owner of DIR or as --user NAME\n"
         "  --user NAME           with --check as root: the user the board runs as\n"
         "  --dropfile PATH       with --check: the drop file the board names to the door\n"
         "                        (bravik --dropfile PATH) in place of its CHAIN.TXT\n"
         "  --help                show this help and exit\n"
         "  --version             show the version and exit\n"
         "\n"
         "The five answer options go together. Exit status: 0 done (with --check: a\n"
         "call would work), 1 a fault found by --check, a file the options could not\n"
         "write, or an answer refused for a control character, 2 a bad option.\n"
         "\n"
         "Full documentation: man bravinst\n";
}

std::string VersionText() { return "bravinst (bravik) " BRAVIK_VERSION "\n"; }
