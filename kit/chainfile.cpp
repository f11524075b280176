/*
 * Reads the drop file CHAIN.TXT into a ChainFields and copies it into the global DoorSession.
 * ReadChainFile opens, reads, fills and closes in that order, then sets up the sysop log; a file
 * that cannot be opened ends the door through DropFileNotFound.
 */
#include "kit/chainfile.h"

#include <string>

#include "base/chain_fields.h"
#include "base/system_log.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/line.h"
#include "kit/platform.h"
#include "kit/session.h"
#include "kit/sysoplog.h"

// Plain assignments from c, so running it again with the same fields changes nothing.
void FillSessionFromChain(const ChainFields &c) {
  DoorSessionRec &s = DoorSession;
  s.UserNumber = static_cast<std::int16_t>(c.UserNumber);
  s.UserAlias = c.UserAlias;
  s.RealName = c.RealName;
  s.CallSign = c.CallSign;
  s.UserAge = static_cast<std::uint8_t>(c.UserAge);
  s.UserSex = c.UserSex;
  s.Gold = c.Gold;
  s.LastOn = c.LastOn;
  s.ScreenWidth = static_cast<std::uint8_t>(c.ScreenWidth);
  s.ScreenLines = static_cast<std::uint8_t>(c.ScreenLines);
  s.SecLevel = static_cast<std::uint8_t>(c.SecLevel); // what CHAIN.TXT's boards expect
  // Only exactly 1 means yes; other numbers count as no.
  s.IsCoSysop = c.CoSysop == 1;
  s.IsSysop = c.Sysop == 1;
  s.HasAnsi = c.Ansi == 1;
  s.IsRemote = c.Remote == 1;
  s.SecondsAtStart = c.SecondsLeft;
  s.GFilesDir = c.GFilesDir;
  s.DataDir = c.DataDir;
  // KB is no number and is stored as 0.
  s.BaudRate = c.Rate == "KB" ? 0 : LooseVal(c.Rate);
  s.ComPort = static_cast<std::uint8_t>(c.ComPort);
  s.SystemName = c.SystemName;
  s.SysopName = c.SysopName;
  s.LogonTime = c.LogonTime;
  s.TimeOn = c.TimeOn;
  s.UploadK = static_cast<std::int16_t>(c.UploadK);
  s.Uploads = static_cast<std::int16_t>(c.Uploads);
  s.DownloadK = static_cast<std::int16_t>(c.DownloadK);
  s.Downloads = static_cast<std::int16_t>(c.Downloads);
}

// ReadChainFile has no return after this call and counts on Terminate not coming back.
void DropFileNotFound(std::string_view why) {
  SystemLogReport("Parameter file not found.\r\n", why);
  WriteOut("Parameter file not found.\r\n");
  Terminate(0);
}

void ReadChainFile(std::string_view path) {
  TextFile f;
  if (FileStatus st = TextOpenRead(f, path); st.Failed())
    DropFileNotFound(FailureText(f.Path, st));
  ChainFields c;
  // The source carries the fill function too, so it may run before the call below.
  DropFileSource<ChainFields> src{f, c, FillSessionFromChain};
  ReadChainFields(src, c);
  FillSessionFromChain(c);
  if (FileStatus st = TextClose(f); st.Failed())
    RunErrorOn(st, f.Path);

  DoorSession.SysopLogPath = ChainSysopLogPath(c);
  SysopLogBind(c.LogName);
}
