/*
 * Turns a drop file picked by its name into DoorSession. CHAIN.TXT goes to its own reader; the
 * other formats are parsed into DropFields, copied to the session, and answered with a DropLineRec
 * about the caller's socket.
 */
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

void FillSession(const DropFields &d) {
  FillSessionFromChain(d.Chain);
  // Boards that write these files give levels up to 65535: kept whole.
  DoorSession.SecLevel = d.Chain.SecLevel;
  // Both assignments follow the chain fill, so their values are the ones that stand.
  DoorSession.Node = static_cast<std::int16_t>(d.Node);
}

} // namespace

DropLineRec ReadDropFile(std::string_view path) {
  const DropFormat format = DropFormatOf(path);
  if (format == DropFormat::Chain) {
    // Returning here skips the log reset below, so the log path that CHAIN.TXT names survives.
    ReadChainFile(path);
    return {};
  }
  if (format == DropFormat::Unknown)
    DropFileNotFound(std::string(path) +
                     ": no drop file the door knows by its name (CHAIN.TXT, DOOR.SYS, "
                     "DOOR32.SYS, DORINFO*.DEF)");
  TextFile f;
  if (FileStatus st = TextOpenRead(f, path); st.Failed())
    DropFileNotFound(FailureText(f.Path, st));
  DropFields d;
  DropFileSource<DropFields> src{f, d, FillSession};
  ReadDropFields(src, path, d);
  FillSession(d);
  if (FileStatus st = TextClose(f); st.Failed())
    RunErrorOn(st, f.Path);
  SysopLogBindPath(""); // these formats name no log
  DropLineRec line;
  line.Socket = DropSocketHandle(d);
  if (line.Socket >= 0) {
    line.Promised = DropNamesSocket(d);
    line.Speech = DropSocketSpeech(d);
    // TextClose closes only the descriptor; the path is still there.
    line.Where = f.Path + " line 2";
  }
  return line;
}
