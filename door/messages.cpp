#include "door/messages.h"

#include <cerrno>
#include <string>

#include "door/state.h"
#include "kit/files.h"
#include "kit/keyboard.h"
#include "kit/lineedit.h"
#include "kit/output.h"
#include "kit/platform.h"
#include "kit/sysoplog.h"

MessageRec Message;

void MessagesReset() { Message = MessageRec{}; }

namespace {

// The first caller of a board gets the default record written. One that
// exists but cannot be read is a failure, never wiped: only a missing record
// is made, and under the lock another node may just have made it, in which
// case that one is read instead.
void LoadMessages() {
  const std::string path = GFilesFile(kMessageFile);
  std::uint8_t buf[kMessageRecSize] = {};
  RecFile f;
  // A board's first call finds no file: no failure for the system log.
  if (FileStatus st = RecOpen(f, path, kMessageRecSize, IfMissing::Quiet); st.Failed()) {
    if (st.Errno() != ENOENT)
      RunErrorOn(st, f.Path);
    auto fill = [&](bool on_disk) {
      if (on_disk) {
        Message = DecodeMessage(buf);
        return false;
      }
      Message = MessageRec{};
      Message.Index = 1;
      for (Str255 &line : Message.Lines)
        line = kNoMessage;
      EncodeMessage(Message, buf);
      return true;
    };
    const FileStatus saved =
        SaveBoardRecord(GFilesFile(kMessageFile), kMessageFile, buf, ReadFirst::IfThere, fill);
    if (saved.Failed())
      RunErrorOn(saved, HostPath(path));
    return;
  }
  if (FileStatus st = RecRead(f, buf); st.Failed())
    RunErrorOn(st, f.Path); // a file shorter than one record is damaged
  if (FileStatus st = RecClose(f); st.Failed())
    RunErrorOn(st, f.Path);
  Message = DecodeMessage(buf);
}

void Scroll(MessageRec &m) {
  m.Index = 1;
  for (std::size_t i = 0; i < 4; ++i)
    m.Lines[i] = m.Lines[i + 1];
  m.Lines[4] = "";
}

// Saves the typed line on top of the record that is on disk now, so that a
// caller on another node who saved meanwhile keeps the message too. A record
// that went meanwhile is made anew from the one this caller saw.
void SaveMessage(Str255 typed) {
  std::uint8_t buf[kMessageRecSize] = {};
  auto fill = [&](bool on_disk) {
    if (on_disk) {
      Message = DecodeMessage(buf);
      Scroll(Message);
      Message.Lines[4] = typed;
    }
    EncodeMessage(Message, buf);
    return true;
  };
  const FileStatus saved =
      SaveBoardRecord(GFilesFile(kMessageFile), kMessageSaveName, buf, ReadFirst::IfThere, fill);
  if (saved.Failed())
    RunErrorOn(saved, HostPath(GFilesFile(kMessageFile)));
  PrintLn("Saved...");
}

} // namespace

void MessagesForNextUsers() {
  LoadMessages();

  GotoXY(5, 15);
  SetColor(15, 0);
  Print("[");
  SetForeground(12);
  Print("Messages from last users");
  SetForeground(15);
  Print("]");
  for (std::uint8_t i = 0; i < 5; ++i) {
    GotoXY(5, static_cast<std::uint8_t>(16 + i));
    if (i == 0)
      SetColor(14, 0);
    else
      SetForeground(i % 2 == 0 ? 14 : 15);
    PrintLn(Message.Lines[i].View());
  }

  SetColor(15, 0);
  GotoXY(1, 22);
  Print("   Write Message For Next Users? ");
  SetColor(10, 0);
  Print("[Y/N]: ");
  std::uint8_t c = AskChoice("YN");
  if (c == 'N') {
    GotoXY(1, 22);
    PrintLn("               No Message entered..           ");
  } else {
    SysopLog(" - Changed Next User Message..");
    PrintLn("");
    SetColor(15, 0);
    Scroll(Message);
    PrintLn("Enter Message [71 chars]: ");
    Str255 carry;
    LineInput(Message.Lines[4], 70, carry);
    PrintLn("");
    Print("Is this what you want? [Y/N]: ");
    c = AskChoice("YN");
    if (c == 'Y') {
      PrintLn("");
      PrintLn("Saving...");
      SaveMessage(Message.Lines[4]);
    }
  }
  PauseKey();
  SetColor(2, 0);
  PrintLn("");
}
