#include "support/screen.h"

#include <vterm.h>

#include <cstdio>

#include "base/cp437.h"
#include "support/bytes.h"

// libvterm in its 8-bit mode takes bytes 0x80..0x9F for C1 controls and folds
// 0xA0..0xFF onto ASCII (0xC9 shows as 'I'), so the byte is lost. The terminal
// therefore runs in UTF-8 mode and every byte above 127 goes in as the private
// code point U+E000 + byte, one cell wide, which Cell() turns back into the byte.
// A UTF-8 terminal takes the bytes as they come.
namespace {

constexpr std::uint32_t kByteBase = 0xE000;

void PutUtf8(std::string &out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Answers to terminal queries have nowhere to go: the test feeds recorded output.
void DropOutput(const char *, size_t, void *) {}

} // namespace

struct Screen::Impl {
  VTerm *vt = nullptr;
  VTermScreen *screen = nullptr;
  VTermState *state = nullptr;
  int cols = 0, rows = 0;
  bool utf8 = false;

  // The cell at a 1-based position, or false outside the screen.
  bool Get(int col, int row, VTermScreenCell &cell) const {
    if (col < 1 || col > cols || row < 1 || row > rows)
      return false;
    return vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell) != 0;
  }

  int PaletteIndex(VTermColor c) const {
    if (VTERM_COLOR_IS_INDEXED(&c))
      return c.indexed.idx;
    for (int i = 0; i < 16; ++i) {
      VTermColor p;
      vterm_state_get_palette_color(state, i, &p);
      vterm_state_convert_color_to_rgb(state, &p);
      if (p.rgb.red == c.rgb.red && p.rgb.green == c.rgb.green && p.rgb.blue == c.rgb.blue)
        return i;
    }
    return -1;
  }
};

Screen::Screen(int cols, int rows, Charset charset) : impl_(std::make_unique<Impl>()) {
  impl_->utf8 = charset == Charset::Utf8;
  impl_->cols = cols;
  impl_->rows = rows;
  impl_->vt = vterm_new(rows, cols);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, DropOutput, nullptr);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->state = vterm_obtain_state(impl_->vt);
  vterm_screen_reset(impl_->screen, 1);
}

Screen::~Screen() { vterm_free(impl_->vt); }

void Screen::Feed(std::string_view bytes) {
  std::string in;
  in.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80 || impl_->utf8)
      in += ch;
    else
      PutUtf8(in, kByteBase + b);
  }
  vterm_input_write(impl_->vt, in.data(), in.size());
  vterm_screen_flush_damage(impl_->screen);
}

std::uint32_t Screen::Cell(int col, int row) const {
  VTermScreenCell cell;
  if (!impl_->Get(col, row, cell))
    return 0x20;
  std::uint32_t cp = cell.chars[0];
  if (cp == 0 || cp == 0xFFFFFFFFu)
    return 0x20;
  if (cp >= kByteBase + 0x80 && cp <= kByteBase + 0xFF)
    return cp - kByteBase;
  return cp;
}

std::uint32_t Screen::Char(int col, int row) const {
  std::uint32_t c = Cell(col, row);
  return impl_->utf8 || c > 0xFF ? c : kCp437Unicode[c];
}

std::string Screen::Row(int row) const {
  std::string out;
  for (int col = 1; col <= impl_->cols; ++col) {
    std::uint32_t cp = Cell(col, row);
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return out;
}

std::string Screen::Text(int col, int row, int len) const {
  std::string out;
  for (int c = col; c < col + len && c <= impl_->cols; ++c) {
    std::uint32_t cp = Cell(c, row);
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return out;
}

int Screen::Fg(int col, int row) const {
  VTermScreenCell cell;
  if (!impl_->Get(col, row, cell))
    return -1;
  int idx = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : impl_->PaletteIndex(cell.fg);
  if (cell.attrs.bold && idx >= 0 && idx < 8)
    idx += 8;
  return idx;
}

int Screen::Bg(int col, int row) const {
  VTermScreenCell cell;
  if (!impl_->Get(col, row, cell))
    return -1;
  return VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : impl_->PaletteIndex(cell.bg);
}

bool Screen::Blink(int col, int row) const {
  VTermScreenCell cell;
  return impl_->Get(col, row, cell) && cell.attrs.blink;
}

bool Screen::Bold(int col, int row) const {
  VTermScreenCell cell;
  return impl_->Get(col, row, cell) && cell.attrs.bold;
}

int Screen::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.col + 1;
}

int Screen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.row + 1;
}

int Screen::Cols() const { return impl_->cols; }
int Screen::Rows() const { return impl_->rows; }

std::string Screen::Dump() const {
  std::string out;
  for (int row = 1; row <= impl_->rows; ++row) {
    std::string text;
    int end = impl_->cols;
    while (end > 0 && Char(end, row) == 0x20)
      --end;
    for (int col = 1; col <= end; ++col) {
      std::uint32_t cp = Char(col, row);
      if (cp < 0x20 || cp == 0x7F)
        text += HexByte(static_cast<unsigned char>(cp));
      else
        PutUtf8(text, cp);
    }
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", row);
    out += num + text + "\n";
  }
  out += "cursor at column " + std::to_string(CursorCol()) + ", row " +
         std::to_string(CursorRow()) + "\n";
  return out;
}

int PcColor(int ansi_index) {
  static const int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (ansi_index < 0 || ansi_index > 15)
    return -1;
  return (ansi_index & 8) | kSwap[ansi_index & 7];
}

int AnsiColor(int pc_color) { return PcColor(pc_color); }

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80) {
      AppendCp437AsUtf8(out, std::string_view(&ch, 1));
    } else if (b < 0x20 || b == 0x7F) {
      out += HexByte(b);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}
