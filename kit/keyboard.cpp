#include "kit/keyboard.h"

#include "kit/console.h"
#include "kit/output.h"
#include "kit/session.h"

InputQueueRec InputQueue;
ShortStr<80> MacroA;
ShortStr<80> MacroD;
ShortStr<80> MacroF;

void KeyboardReset() {
  InputQueue = InputQueueRec{};
  MacroA = "";
  MacroD = "";
  MacroF = "";
}

void KeyboardInit() {
  InputQueue.Head = 0;
  InputQueue.Tail = 0;
  MacroA = "This is the Control-A Macro";
  MacroD = "This is the Control-D Macro";
  MacroF = "This is the Control-F Macro";
}

bool QueueEmpty(const InputQueueRec &q) { return q.Head == q.Tail; }

void QueuePut(InputQueueRec &q, std::uint8_t b) {
  std::uint16_t next = static_cast<std::uint16_t>((q.Tail + 1) % kQueueSize);
  // A full queue refuses the new byte rather than overwrite what it holds.
  if (next == q.Head)
    return;
  q.Buf[q.Tail] = b;
  q.Tail = next;
}

std::uint8_t QueueGet(InputQueueRec &q) {
  std::uint8_t b = q.Buf[q.Head];
  q.Head = static_cast<std::uint16_t>((q.Head + 1) % kQueueSize);
  return b;
}

void QueueString(std::string_view s) {
  for (char c : s)
    QueuePut(InputQueue, static_cast<std::uint8_t>(c));
}

bool KeyPending() { return !QueueEmpty(InputQueue) || ConsoleReady(); }

namespace {
bool IsMacroKey(std::uint8_t c) { return c == 1 || c == 4 || c == 6; }
const ShortStr<80> &MacroFor(std::uint8_t c) { return c == 1 ? MacroA : c == 4 ? MacroD : MacroF; }
} // namespace

std::uint8_t GetKey() {
  for (;;) {
    if (QueueEmpty(InputQueue))
      QueuePut(InputQueue, ConsoleWait());
    std::uint8_t c = QueueGet(InputQueue);
    if (IsMacroKey(c)) {
      QueueString(MacroFor(c).View());
      if (!QueueEmpty(InputQueue))
        c = QueueGet(InputQueue);
    }
    if (!IsMacroKey(c))
      return c;
  }
}

std::uint8_t AskChoice(std::string_view allowed) {
  std::uint8_t c;
  for (;;) {
    c = GetKey();
    if (c >= 'a' && c <= 'z')
      c = static_cast<std::uint8_t>(c - 32);
    if (allowed.find(static_cast<char>(c)) != std::string_view::npos)
      break;
  }
  PrintLn(std::string(1, static_cast<char>(c)));
  return c;
}

void PauseKey() {
  GotoXY(36, 24);
  SetColorCode(3);
  Print(DoorSession.PauseText.View());
  SetColorCode(0);
  // As the pause's polling loop did, a key waiting at the console joins the
  // queue before GetKey takes one, so it comes ahead of the text of a macro
  // key taken then; GetKey then waits in the kernel instead of polling.
  if (std::uint8_t b; ConsolePoll(b))
    QueuePut(InputQueue, b);
  GetKey();
  std::string rub;
  for (std::size_t i = 0; i < DoorSession.PauseText.Size(); ++i)
    rub += "\x08 \x08";
  Print(rub);
}
