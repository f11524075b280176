// What the caller's ANSI terminal shows after the door's bytes: a code page
// 437 terminal, one byte per cell, so that a test reads back frames, colours
// and cursor positions instead of matching escape sequences; or a UTF-8
// terminal, one character per cell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Screen {
public:
  enum class Charset { Cp437, Utf8 };
  explicit Screen(int cols = 80, int rows = 25, Charset charset = Charset::Cp437);
  ~Screen();
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  /// On a UTF-8 terminal the bytes are UTF-8. On a code page 437 one every
  /// byte is one character of code page 437 or part of a control or escape
  /// sequence; bytes 128 to 255 are characters too (also 0x9B, which
  /// a terminal in 8-bit control mode would take for CSI).
  void Feed(std::string_view bytes);

  /// Positions are 1-based, column first.
  /// The byte shown in a cell, 0..255; 0x20 for a cell never written. A
  /// character that a designated character set turned into another code point
  /// (such as ESC ( 0 line drawing) gives that code point.
  /// On a UTF-8 terminal, the code point shown.
  std::uint32_t Cell(int col, int row) const;
  /// The Unicode character shown in a cell, on either kind of terminal.
  std::uint32_t Char(int col, int row) const;
  /// One byte per cell, all columns, trailing blanks kept; '?' for a cell whose
  /// code point is above 255.
  std::string Row(int row) const;
  /// len cells of row from col on (cut at the right edge).
  std::string Text(int col, int row, int len) const;
  /// Colours as ANSI indexes: 0 black, 1 red, 2 green, 3 yellow, 4 blue,
  /// 5 magenta, 6 cyan, 7 white; the foreground of a bold cell is 8..15, the
  /// way an ANSI door means SGR 1. The terminal's defaults are 7 on 0. An RGB
  /// colour that is none of the 16 gives -1. Reverse video is not applied.
  int Fg(int col, int row) const;
  int Bg(int col, int row) const;
  bool Blink(int col, int row) const;
  bool Bold(int col, int row) const;
  int CursorCol() const;
  int CursorRow() const;
  int Cols() const;
  int Rows() const;
  /// Every row as text (code page 437 shown as UTF-8), numbered, and the
  /// cursor position; for failure messages.
  std::string Dump() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
/// 6 brown, 7 light grey, +8 bright) of an ANSI colour index, and back: the
/// two orders differ by swapping 1 with 4 and 3 with 6.
int PcColor(int ansi_index);
int AnsiColor(int pc_color);

/// Code page 437 bytes as UTF-8, for messages; other bytes below 32 as \xNN.
std::string Cp437ToUtf8(std::string_view bytes);
