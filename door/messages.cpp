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
  if (int rc = RecCreate(f, path, kMessageRecSize))
    RunError(rc);
  if (int rc = RecWrite(f, buf))
    RunError(rc);
  if (int rc = RecClose(f))
    RunError(rc);
}

namespace {

void ReadWhole(RecFile &f) {
  std::uint8_t buf[kMessageRecSize];
  if (int rc = RecRead(f, buf))
    RunError(rc); // a file shorter than one record is damaged
  if (int rc = RecClose(f))
    RunError(rc);
  Message = DecodeMessage(buf);
}

// The first caller of a board, or one whose file has gone, gets the default
// record written. Under the lock another node may just have made the file, in
// which case that one is read instead of being replaced.
void LoadMessages() {
  std::string path = GFilesFile("Message.QND");
  RecFile f;
  if (RecOpen(f, path, kMessageRecSize) != 0) {
    DirLock lock;
    // A lock that cannot be had (no such directory) is not an error of its
    // own: creating the file fails there too and is reported as such.
    LockDirOf(lock, path);
    EnterCritical();
    if (RecOpen(f, path, kMessageRecSize) == 0) {
      ReadWhole(f);
    } else {
      Message = MessageRec{};
      Message.Index = 1;
      for (Str255 &line : Message.Lines)
        line = "[No Message]";
      WriteMessageRecord(path, Message);
    }
    LeaveCritical();
    Unlock(lock);
    return;
  }
  RecClose(f);
  if (RecOpen(f, path, kMessageRecSize) != 0) {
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
  if (int rc = RecOpen(f, path, kMessageRecSize))
    RunError(rc);
  RecClose(f);
  DirLock lock;
  if (int rc = LockDirOf(lock, path))
    RunError(rc);
  EnterCritical();
  if (RecOpen(f, path, kMessageRecSize) == 0) {
    std::uint8_t buf[kMessageRecSize];
    if (RecRead(f, buf) == 0) {
      Message = DecodeMessage(buf);
      Scroll(Message);
      Message.Lines[4] = typed;
    }
    RecClose(f);
  }
  std::uint8_t buf[kMessageRecSize];
  EncodeMessage(Message, buf);
  if (int rc = RecCreate(f, path, kMessageRecSize))
    RunError(rc);
  if (int rc = RecWrite(f, buf))
    RunError(rc);
  PrintLn("Saved...");
  if (int rc = RecClose(f))
    RunError(rc);
  LeaveCritical();
  Unlock(lock);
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
