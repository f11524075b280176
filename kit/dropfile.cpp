#include "kit/dropfile.h"

#include <string>

#include "base/drop_file.h"
#include "base/system_log.h"
#include "kit/chainfile.h"
#include "kit/files.h"
#include "kit/platform.h"
#include "kit/session.h"
#include "kit/sysoplog.h"

namespace {

[[noreturn]] void DropFileFailure(std::string_view why) {
  SystemLogReport("Parameter file not found.\r\n", why);
  WriteOut("Parameter file not found.\r\n");
  Terminate(0);
}

void FillSession(const DropFields &d) {
  FillSessionFromChain(d.Chain);
  DoorSession.Node = static_cast<std::int16_t>(d.Node);
}

// The drop file's bytes for the shared reader. Every failure ends the door,
// with the call record holding what was read before it.
struct DropSource {
  TextFile &f;
  std::string_view path; // as the sysop gave it
  const DropFields &read;
  FileStatus GetByte(int &b) { return TextGetByte(f, b); }
  [[noreturn]] void ReadFailed(FileStatus st) {
    FillSession(read);
    RunError(st);
  }
  [[noreturn]] void NotANumber(int line, const std::string &word) {
    FillSession(read);
    RunErrorBecause(106, f.Path + " line " + std::to_string(line) + ": \"" + word +
                             "\" is not a number");
  }
};

} // namespace

void ReadDropFile(std::string_view path) {
  const DropFormat format = DropFormatOf(path);
  if (format == DropFormat::Chain) {
    ReadChainFile(path);
    return;
  }
  if (format == DropFormat::Unknown)
    DropFileFailure(std::string(path) +
                    ": no drop file the door knows by its name (CHAIN.TXT, DOOR.SYS, "
                    "DOOR32.SYS, DORINFO*.DEF)");
  TextFile f;
  if (FileStatus st = TextOpenRead(f, path); st.Failed())
    DropFileFailure(FailureText(f.Path, st));
  DropFields d;
  DropSource src{f, path, d};
  ReadDropFields(src, path, d);
  FillSession(d);
  if (FileStatus st = TextClose(f); st.Failed())
    RunError(st);
  SysopLogBindPath(""); // these formats name no log
  if (DropNamesSocket(d)) {
    std::string why;
    if (!ConsoleUseSocket(d.Handle, why))
      DropFileFailure(f.Path + " line 2: " + why +
                      " (DOOR32.SYS comm type 2 names the caller's socket)");
  }
}
