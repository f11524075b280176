#include "kit/output.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "kit/format.h"
#include "kit/line.h"
#include "kit/session.h"

std::uint8_t CurFg;
std::uint8_t CurBg;

void OutputReset() {
  CurFg = 0;
  CurBg = 0;
}

namespace {

constexpr char kEsc = 27;
const char *const kAnsiFg[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
const char *const kAnsiBg[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

struct CodeColors {
  std::uint8_t Fg, Bg;
};
constexpr CodeColors kCodeColors[10] = {{7, 0}, {11, 0},  {14, 0}, {5, 0}, {15, 1},
                                        {2, 0}, {140, 0}, {9, 0},  {1, 0}, {3, 0}};

// Each function gathers its bytes here, those of the functions it calls
// included, and hands them to WriteOut in one piece before it returns.
void AddForeground(std::string &out, std::uint8_t attr) {
  if (!DoorSession.HasAnsi)
    return;
  bool blink = attr >= 128;
  if (blink)
    attr -= 128;
  bool bright = attr >= 8;
  if (bright)
    attr -= 8;
  out += kEsc;
  out += "[0;";
  out += bright ? "1;" : "0;";
  out += attr <= 7 ? kAnsiFg[attr] : "37";
  if (blink)
    out += ";5";
  out += 'm';
}

void AddBackground(std::string &out, std::uint8_t attr) {
  if (attr >= 8)
    attr -= 8;
  if (!DoorSession.HasAnsi)
    return;
  out += kEsc;
  out += '[';
  if (attr <= 7)
    out += kAnsiBg[attr];
  out += 'm';
}

void AddColorCode(std::string &out, std::int16_t code) {
  if (!DoorSession.HasAnsi)
    return;
  CodeColors c = (code >= 0 && code <= 9) ? kCodeColors[code] : kCodeColors[0];
  CurFg = c.Fg;
  CurBg = c.Bg;
  if (DoorSession.NotWwiv) {
    AddForeground(out, CurFg);
    AddBackground(out, CurBg);
  } else {
    out += '\x03'; // the board turns its own colour codes into colours
    out += IntToStr(code);
  }
}

void AddGotoXY(std::string &out, std::uint8_t column, std::uint8_t row) {
  // Built in place and added in one piece: screens are mostly positions.
  char seq[12] = {kEsc, '['};
  char *end = std::to_chars(seq + 2, seq + sizeof seq, row).ptr;
  *end++ = ';';
  end = std::to_chars(end, seq + sizeof seq, column).ptr;
  *end++ = 'H';
  out.append(seq, static_cast<std::size_t>(end - seq));
}

void AddPrint(std::string &out, std::string_view s) {
  if (!s.empty() && s[0] == '\x02') {
    s.remove_prefix(1);
    int n = 40 - VisibleLength(s) / 2;
    if (DoorSession.HasAnsi) {
      out += kEsc;
      out += '[';
      out += IntToStr(n);
      out += 'C';
    } else if (n > 0) {
      out.append(static_cast<std::size_t>(n), ' ');
    }
  }
  // The text goes out in runs between its colour marks.
  while (!s.empty()) {
    const std::size_t mark = DoorSession.NotWwiv ? s.find('\x03') : s.npos;
    out.append(s.substr(0, mark));
    if (mark == s.npos)
      break;
    // A colour mark; one that ends the text has no code and is dropped.
    if (mark + 1 < s.size())
      AddColorCode(out, static_cast<std::int16_t>(static_cast<std::uint8_t>(s[mark + 1]) - 48));
    s.remove_prefix(std::min(mark + 2, s.size()));
  }
}

} // namespace

std::int16_t VisibleLength(std::string_view s) {
  int n = static_cast<int>(s.size());
  for (char c : s)
    if (c == '\x03' || c == '\x08')
      n -= 2;
  return static_cast<std::int16_t>(n);
}

void Print(std::string_view s) {
  std::string out;
  AddPrint(out, s);
  WriteOut(out);
}

void PrintLn(std::string_view s) {
  std::string joined(s);
  joined += "\r\n";
  if (joined.size() > 255)
    joined.resize(255);
  Print(joined);
}

void SetForeground(std::uint8_t attr) {
  std::string out;
  AddForeground(out, attr);
  WriteOut(out);
}

void SetBackground(std::uint8_t attr) {
  std::string out;
  AddBackground(out, attr);
  WriteOut(out);
}

void SetColor(std::uint8_t fg, std::uint8_t bg) {
  std::string out;
  AddForeground(out, fg);
  AddBackground(out, bg);
  WriteOut(out);
}

void SetColorCode(std::int16_t code) {
  std::string out;
  AddColorCode(out, code);
  WriteOut(out);
}

void GotoXY(std::uint8_t column, std::uint8_t row) {
  std::string out;
  AddGotoXY(out, column, row);
  WriteOut(out);
}

void ClearScreen() {
  std::string out;
  if (DoorSession.HasAnsi) {
    AddGotoXY(out, 1, 1);
    AddColorCode(out, 0);
    AddPrint(out, "\x1b[2J");
  } else {
    AddPrint(out, "\f");
  }
  WriteOut(out);
}

void DrawBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
             std::int16_t code) {
  auto low8 = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  std::string out;
  AddColorCode(out, code);
  AddGotoXY(out, low8(x1), low8(y1));
  const std::size_t across = x2 - x1 > 1 ? static_cast<std::size_t>(x2 - x1 - 1) : 0;
  out += '\xC9';
  out.append(across, '\xCD');
  out += '\xBB';
  for (int r = y1 + 1; r <= y2 - 1; ++r) {
    AddGotoXY(out, low8(x1), low8(r));
    out += '\xBA';
    AddGotoXY(out, low8(x2), low8(r));
    out += '\xBA';
  }
  AddGotoXY(out, low8(x1), low8(y2));
  out += '\xC8';
  out.append(across, '\xCD');
  out += '\xBC';
  WriteOut(out);
}
