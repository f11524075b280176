#include "door/startup.h"

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/config_rec.h"
#include "base/system_log.h"
#include "door/options.h"
#include "door/state.h"
#include "kit/chainfile.h"
#include "kit/console.h"
#include "kit/dropfile.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/line.h"
#include "kit/platform.h"
#include "kit/session.h"
#include "kit/sysoplog.h"

namespace {

// How long a terminal asked for its character set may take to answer: the
// round trip of a slow line across the world, and no more than a caller
// waits for the first screen without wondering.
constexpr int kCharsetAnswerMs = 1000;

// The caller's line is chosen here, once, in two steps: OpenCallerLine as
// soon as the drop file is read, ChooseCharset once the door may ask the
// terminal over it.
//
// Which line and how it is spoken: the socket a DOOR32.SYS hands over on
// line 2, whatever line 1 says (WWIV 5 for Linux writes 0, a local call, for
// every call), spoken as the board speaks it: the caller's own telnet
// connection, or byte for byte where the board did the telnet work
// (Synchronet), unless --socket says; else standard input and output (a
// terminal, a pipe or a socket of the board's) as bytes that pass as they
// are. A local call hands over no socket: under line 1's 0 or 1, a line 2
// that names no socket at all leaves the call on standard input and output.
// A socket that cannot carry the call (not connected, listening, datagram),
// or anything else where line 1 promises a socket, is the drop file's
// fault: "Parameter file not found.", what the descriptor is in the system
// log.
void OpenCallerLine(const DropLineRec &drop) {
  CallerLineRec line;
  if (drop.Socket >= 0 && (drop.Promised || DescriptorIsSocket(drop.Socket)))
    line.Socket = drop.Socket;
  line.Telnet =
      line.Socket >= 0 && DoorOptions.Socket.value_or(drop.Speech) == SocketSpeech::Telnet;
  if (std::string why; !LineOpen(line, why))
    DropFileNotFound(drop.Where + ": " + why +
                     (drop.Promised ? " (DOOR32.SYS comm type 2 names the caller's socket)"
                                    : " (DOOR32.SYS names the caller's socket there, whatever "
                                      "line 1 says)"));
  // Whatever line 1 said, a caller on a socket has called in.
  if (line.Socket >= 0)
    DoorSession.IsRemote = true;
}

// The character sets: UTF-8 when the sysop says so, or when told to ask and
// the caller's ANSI terminal answers that it takes UTF-8; a terminal without
// ANSI cannot be asked and gets code page 437. The keys follow what goes out
// unless --keys says otherwise: auto for a board that converts the door's
// output but passes each caller's keys as they were typed, UTF-8 or not.
void ChooseCharset() {
  bool utf8 = DoorOptions.Charset == WireCharset::Utf8;
  if (DoorOptions.Charset == WireCharset::Auto && DoorSession.HasAnsi)
    utf8 = AskTerminalForUtf8(kCharsetAnswerMs);
  KeyCharset keys = utf8 ? KeyCharset::Utf8 : KeyCharset::Cp437;
  if (DoorOptions.Keys)
    keys = *DoorOptions.Keys == WireCharset::Auto   ? KeyCharset::Auto
           : *DoorOptions.Keys == WireCharset::Utf8 ? KeyCharset::Utf8
                                                    : KeyCharset::Cp437;
  LineSetCharset(utf8, keys);
}

// The caller is shown the message and the door ends; the sysop finds it in the
// system log with the path and the reason, logged once the caller has it
// (whatever becomes of the caller's line).
[[noreturn]] void StartupFailure(std::string_view shown, std::string_view why) {
  SystemLogReport(shown, why);
  WriteOut(shown);
  Terminate(0);
}

} // namespace

void DoorStartup() {
  std::vector<std::string> args;
  for (int n = 1; n < ArgCount(); ++n)
    args.push_back(ArgStr(n));
  // No board makes a directory whose name begins with "--", so a word like
  // that before the directory is an option, and one the door does not know
  // is the sysop's mistake in the board's set-up (a directory of that name
  // still serves after "--").
  DoorCommandLine line;
  if (ParseResult r = ParseDoorOptions(args, line, DoorOptions); r.Failed()) {
    SystemLog("options refused: " + r.Why());
    WriteOut("bravik: " + r.Why() + "\r\n" + DoorUsageText());
    Terminate(2);
  }
  if (line.Help || line.Version) {
    WriteOut(line.Help ? DoorUsageText() : DoorVersionText());
    Terminate(0);
  }
  // Boards start the door with the directory as its first word and nothing
  // after it; an option a sysop appended there does nothing, and the log
  // says so.
  if (!line.Ignored.empty()) {
    std::string words;
    for (const std::string &w : line.Ignored)
      words += " " + ShownWord(w);
    SystemLog("ignored after the board directory (options go before it):" + words);
  }
  const std::string &dir = line.BoardDir;
  if (dir.empty()) {
    WriteOut("Usage:   BRAVIK  [Path of BBS: C:\\BBS] \r\n"
             "Please note the config file is located in your main BBS dir.\r\n"
             "\r\n");
    Terminate(0);
  }
  const std::string file = ConfigFileIn(dir);
  RecFile f;
  if (FileStatus st = RecOpenReadOnly(f, file, kConfigRecSize); st.Failed())
    StartupFailure("Error: Cannot Find BRAVIK.QNC\r\n", FailureText(f.Path, st));
  ConfigBytes bytes{};
  if (FileStatus st = RecRead(f, bytes.data()); st.Failed()) {
    std::string why = st.IsPastEnd()
                          ? f.Path + ": shorter than the " + std::to_string(kConfigRecSize) +
                                " bytes of a configuration"
                          : FailureText(f.Path, st);
    StartupFailure("Error #2: I cannot find BRAVIK.QNC\r\n"
                   "To Test Locally, type in BRAVIK C:\\{Path of BBS} \r\n",
                   why);
  }
  if (FileStatus st = RecClose(f); st.Failed())
    RunErrorOn(st, f.Path);
  Config = DecodeConfig(bytes.data());
  TodayStr = DateString();
  DropLineRec drop;
  if (DoorOptions.DropFile.empty())
    ReadChainFile(Config.BbsPath.Str() + "\\CHAIN.TXT");
  else
    drop = ReadDropFile(DoorOptions.DropFile);
  OpenCallerLine(drop);
  ConsoleIdleLimit(DoorOptions.IdleLimit);
  // What the sysop names on the command line stands over the drop file's.
  if (DoorOptions.BoardName)
    DoorSession.SystemName = *DoorOptions.BoardName;
  if (DoorOptions.SysopName)
    DoorSession.SysopName = *DoorOptions.SysopName;
  if (DoorOptions.LogPath)
    SysopLogBindPath(*DoorOptions.LogPath);
  DoorSession.PauseText = "[Press Any Key]";
  WriteOut("\r\n");
  ChooseCharset();
}
