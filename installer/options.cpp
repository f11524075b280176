#include "installer/options.h"

#include <cstdio>
#include <string_view>

#include "base/integer.h"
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
bool CheckPath(std::string_view name, const std::string &value, std::string &error) {
  if (int b = FirstControlByte(value); b >= 0) {
    char what[64];
    std::snprintf(what, sizeof what, "holds the control character %d", b);
    error = std::string(name) + ": " + Quoted(value) + " " + what;
    return false;
  }
  if (value.size() > Str255::kCapacity) {
    error = std::string(name) + ": longer than 255 characters";
    return false;
  }
  return true;
}

bool CheckLevel(std::string_view name, const std::string &value, std::int16_t &out,
                std::string &error) {
  std::int32_t v = 0;
  if (value.empty() || value.size() > kIntegerMaxChars || !ParseInteger(value, v)) {
    error = std::string(name) + ": " + Quoted(value) +
            " is not a whole number (such as 255, -1 or $FF)";
    return false;
  }
  // The record keeps the low 16 bits, as it does for a typed level.
  out = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
  return true;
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

bool ParseOptions(const std::vector<std::string> &args, InstallerOptions &out, std::string &error) {
  out = InstallerOptions{};
  bool given[5] = {};
  std::string values[5];
  bool have_into = false, have_check = false, have_dropfile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--help" || arg == "--version") {
      out.Mode = arg == "--help" ? RunMode::Help : RunMode::Version;
      return true;
    }
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      error = "unexpected argument " + Quoted(arg);
      return false;
    }
    // --name=value or --name value
    std::string name = arg, value;
    bool inline_value = false;
    if (std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    int answer = -1;
    for (int k = 0; k < 5; ++k)
      if (name == kAnswers[k].Name)
        answer = k;
    if (answer < 0 && name != "--into" && name != "--check" && name != "--dropfile") {
      error = "unknown option " + Quoted(name);
      return false;
    }
    if (!inline_value) {
      if (i + 1 == args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    bool twice = answer >= 0            ? given[answer]
                 : name == "--into"     ? have_into
                 : name == "--dropfile" ? have_dropfile
                                        : have_check;
    if (twice) {
      error = "option " + name + " is given twice";
      return false;
    }
    if (answer >= 0) {
      given[answer] = true;
      values[answer] = value;
    } else if (name == "--into") {
      have_into = true;
      out.Into = value;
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
  if (have_dropfile && !have_check) {
    error = "--dropfile goes with --check";
    return false;
  }
  if (have_check) {
    if (have_dropfile &&
        (out.CheckDropFile.empty() || !CheckPath("--dropfile", out.CheckDropFile, error))) {
      if (out.CheckDropFile.empty())
        error = "--dropfile: the file is empty";
      return false;
    }
    if (count > 0 || have_into) {
      error = "--check takes no other option";
      return false;
    }
    if (out.CheckDir.empty()) {
      error = "--check: the directory is empty";
      return false;
    }
    out.Mode = RunMode::Check;
    return true;
  }
  if (count == 0 && !have_into)
    return true; // the dialogue
  if (count < 5) {
    error = "the five answer options go together; missing " + missing;
    return false;
  }
  if (have_into && (out.Into.empty() || !CheckPath("--into", out.Into, error))) {
    if (out.Into.empty())
      error = "--into: the directory is empty";
    return false;
  }
  for (int k = 0; k < 3; ++k)
    if (!CheckPath(kAnswers[k].Name, values[k], error))
      return false;
  if (!CheckLevel(kAnswers[3].Name, values[3], out.SysopLevel, error) ||
      !CheckLevel(kAnswers[4].Name, values[4], out.CoSysopLevel, error))
    return false;
  out.BbsPath = values[0];
  out.GFilesPath = values[1];
  out.DataPath = values[2];
  out.Mode = RunMode::Answers;
  return true;
}

std::string HelpText() {
  return "Usage: bravinst\n"
         "  or:  bravinst --bbs PATH --gfiles PATH --data PATH --sysop-level N\n"
         "                --cosysop-level N [--into DIR]\n"
         "  or:  bravinst --check DIR [--dropfile PATH]\n"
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
         "                        user who runs bravinst; write nothing\n"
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
