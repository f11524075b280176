// What the targets that run the door's code share: the check of how a run
// ended, the records' bytes, a board directory in the sandbox, the caller's
// keys as GetKey and AskChoice take them, and the check that a displayed line
// reached the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/board_records.h"
#include "base/shortstr.h"
#include "fuzz/fuzz_support.h"
#include "tests/run_screen.h"

/// The ways besides returning that a target lets its screen end.
enum EndAllowed : unsigned { kMayExit = 1, kMayHangUp = 2 };
/// Stops the run, saying how the screen (what) ended, unless it returned with
/// its files closed (the sysop log and GFILES, kept open for the call, are
/// closed first) or ended in one of the allowed ways (EndAllowed bits).
void CheckEnd(const ScreenEnd &end, const char *what, unsigned allowed);

/// The record's bytes as the door's encoder writes them.
std::string Encoded(const MessageRec &m);
std::string Encoded(const NewsRec &n);
/// Sets to 0 what follows the text stored at ofs (a length byte, then cap
/// bytes) past its length, as the encoder leaves those bytes.
void ZeroPastText(std::string &rec, std::size_t ofs, std::size_t cap);

/// The sandbox's GFILES directory with an empty TODAY.LOG, made anew for the
/// input; returns its path.
std::string FreshGFiles();
/// Starts the call the way the door does for a remote ANSI caller whose log is
/// gfiles/TODAY.LOG.
void StartCall(const std::string &gfiles);
/// The keys as GetKey hands them on: each macro key stands for its text.
std::string ExpandMacros(std::string_view keys);
/// The first answer AskChoice takes from the keys among the allowed ones, or 0
/// when the keys run out first.
char FirstChoice(std::string_view keys, std::string_view allowed);
/// A line printed with PrintLn is in the output as it is, when it holds no
/// colour mark and does not ask to be centred.
void CheckPrinted(const std::string &output, std::string_view line);
/// The names in the directory, sorted, joined with "/"; the records' lock
/// files left out.
std::string Listing(const std::string &dir);
