#include "door/messages.h"

#include "door/state.h"
#include "kit/keyboard.h"
#include "kit/lineedit.h"
#include "kit/output.h"
#include "kit/platform.h"
#include "kit/sysoplog.h"

MessageRec Message;

MessageRec DecodeMessage(const std::uint8_t *p) {
  MessageRec m{};
  m.Index = GetWord16LE(p);
  for (std::size_t i = 0; i < 5; ++i)
    m.Lines[i].Load(p + 2 + 256 * i);
  return m;
}

void EncodeMessage(const MessageRec &m, std::uint8_t *p) {
  PutWord16LE(p, m.Index);
  for (std::size_t i = 0; i < 5; ++i)
    m.Lines[i].Store(p + 2 + 256 * i);
}

void WriteMessageRecord(const std::string &path, const MessageRec &m) {
  std::uint8_t buf[kMessageRecSize];
  EncodeMessage(m, buf);
  RecFile f;
  if (FileStatus st = RecCreate(f, path, kMessageRecSize); st.Failed())
    RunError(st);
  if (FileStatus st = RecWrite(f, buf); st.Failed())
    RunError(st);
  if (FileStatus st = RecClose(f); st.Failed())
    RunError(st);
}

namespace {

void ReadWhole(RecFile &f) {
  std::uint8_t buf[kMessageRecSize];
  if (FileStatus st = RecRead(f, buf); st.Failed())
    RunError(st); // a file shorter than one record is damaged
  if (FileStatus st = RecClose(f); st.Failed())
    RunError(st);
  Message = DecodeMessage(buf);
}

// The first caller of a board, or one whose file has gone, gets the default
// record written. Under the lock another node may just have made the file, in
// which case that one is read instead of being replaced.
void LoadMessages() {
  std::string path = GFilesFile("Message.QND");
  RecFile f;
  // A board's first call finds no file: no failure for the system log.
  if (RecOpen(f, path, kMessageRecSize, IfMissing::Quiet).Failed()) {
    SaveGuard guard(path);
    // No save without the lock; where it cannot be had (no such directory)
    // the file could not be made either.
    if (FileStatus st = guard.Locked(); st.Failed())
      RunError(st);
    if (RecOpen(f, path, kMessageRecSize, IfMissing::Quiet).Ok()) {
      ReadWhole(f);
    } else {
      Message = MessageRec{};
      Message.Index = 1;
      for (Str255 &line : Message.Lines)
        line = "[No Message]";
      WriteMessageRecord(path, Message);
    }
    return;
  }
  if (FileStatus st = RecClose(f); st.Failed())
    RunError(st);
  if (RecOpen(f, path, kMessageRecSize).Failed()) {
    PrintLn("File Error!");
    return;
  }
  ReadWhole(f);
}

void Scroll(MessageRec &m) {
  m.Index = 1;
  for (std::size_t i = 0; i < 4; ++i)
    m.Lines[i] = m.Lines[i + 1];
  m.Lines[4] = "";
}

// Saves the typed line on top of the record that is on disk now, so that a
// caller on another node who saved meanwhile keeps the message too.
void SaveMessage(Str255 typed) {
  std::string path = GFilesFile("Message.qnd");
  RecFile f;
  if (FileStatus st = RecOpen(f, path, kMessageRecSize); st.Failed())
    RunError(st);
  if (FileStatus st = RecClose(f); st.Failed())
    RunError(st);
  SaveGuard guard(path);
  if (FileStatus st = guard.Locked(); st.Failed())
    RunError(st);
  if (RecOpen(f, path, kMessageRecSize).Ok()) {
    std::uint8_t buf[kMessageRecSize];
    if (RecRead(f, buf).Ok()) {
      Message = DecodeMessage(buf);
      Scroll(Message);
      Message.Lines[4] = typed;
    }
    if (FileStatus st = RecClose(f); st.Failed())
      RunError(st);
  }
  std::uint8_t buf[kMessageRecSize];
  EncodeMessage(Message, buf);
  if (FileStatus st = RecCreate(f, path, kMessageRecSize); st.Failed())
    RunError(st);
  if (FileStatus st = RecWrite(f, buf); st.Failed())
    RunError(st);
  PrintLn("Saved...");
  if (FileStatus st = RecClose(f); st.Failed())
    RunError(st);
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
  std::uint8_t c;
  AskChoice(c, "YN");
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
    AskChoice(c, "YN");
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
