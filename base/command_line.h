// One reader of a command line for the door and the installer. Each program
// keeps a table of its options and checks their values itself; the form of
// the line is read here, once: "--name=value" and "--name value", "--", an
// unknown option, a missing or unexpected value, an option given twice, and
// the options that end the reading where they stand (--help, --version).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/parse_result.h"

struct OptionSpec {
  int Id;                   // the program's own name for the option
  std::string_view Name;    // with its "--"
  std::string_view Value;   // the value's name in the help ("N"); empty: it takes none
  std::string_view Help;    // what it does; '\n' between the help's lines
  bool EndsReading = false; // --help, --version: the words after it are not read
};

/// How the words that are not options are taken.
enum class WordRule {
  EndOptions, // the first one ends the options; it and every word after it are kept
  Refused,    // every word must be an option
  Anywhere,   // words may stand among the options, which go on after them; all are kept
};

struct CommandLineRules {
  WordRule Words = WordRule::Refused;
  bool QuoteNames = false; // a refusal names an unknown word in quotes
};

struct GivenOption {
  int Id;
  std::string_view Name;
  std::string Value; // empty for an option that takes none
};

struct CommandLine {
  std::vector<GivenOption> Options; // as given, in order, each at most once
  std::vector<std::string> Words;   // from the first word that is no option on (Anywhere: each)
  /// The option given with this id, or nullptr.
  const GivenOption *Find(int id) const;
  /// Whether the reading stopped at an option that ends it (the last given).
  bool Ended() const { return ended_; }

private:
  friend ParseResult ReadCommandLine(const std::vector<std::string> &, std::span<const OptionSpec>,
                                     const CommandLineRules &, CommandLine &);
  bool ended_ = false;
};

/// Reads args (the words after the program's name) by the table. Words
/// before "--" that begin with "--" are options; an option's value follows
/// "=" or is the next word, whatever that word looks like. An option that
/// ends the reading stops it where it stands: what stands before it must be
/// a command line, what comes after is not read. Refused: an unknown option,
/// a value missing or given to an option that takes none, an option given
/// twice, and under WordRule::Refused any other word.
ParseResult ReadCommandLine(const std::vector<std::string> &args, std::span<const OptionSpec> table,
                            const CommandLineRules &rules, CommandLine &out);

/// One line for each option of the table, "  --name VALUE" and its help at
/// column 24, every line ended by eol.
std::string OptionHelpLines(std::span<const OptionSpec> table, std::string_view eol);

/// word with each control byte (below 32, and 127) shown as \xNN.
std::string ShownWord(std::string_view word);
