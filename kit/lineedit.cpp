#include "kit/lineedit.h"

#include <string>

#include "kit/keyboard.h"
#include "kit/line.h"

void LineInput(Str255 &line, std::uint8_t maxlen, Str255 &carry) {
  // The echo of keys that arrive together (a paste, a fast typist on a slow
  // line) goes out in one write; it is always sent before the editor waits
  // for the next key, so every key shows as soon as nothing follows it, and
  // whenever it passes kEchoHeldMax, so a paste that never fills the line
  // (letters and backspaces) costs no more memory than a short one.
  std::string echo(line.View());
  auto flush = [&echo] {
    WriteOut(echo);
    echo.clear();
  };
  carry = "";
  std::uint8_t key = 0;
  while (key != 13 && line.Size() <= maxlen) {
    if (!echo.empty() && (echo.size() >= kEchoHeldMax || !KeyPending()))
      flush();
    key = GetKey();
    if (key >= 32) {
      if (line.Size() < Str255::kCapacity)
        line = line.Str() + static_cast<char>(key);
      echo += static_cast<char>(key);
    } else if (key == 8) {
      if (!line.Empty()) {
        line = line.View().substr(0, line.Size() - 1);
        echo += "\x08 \x08";
      }
    } else if (key == 13) {
      echo += "\r\n";
    }
  }
  if (key == 13) {
    flush();
    return;
  }

  // The line overflowed: the partial word after its last space goes back to
  // the caller as the start of the next line.
  std::string_view text = line.View();
  std::size_t cut = text.size();
  while (cut > 0 && text[cut - 1] != ' ')
    --cut;
  std::string rest(text.substr(cut));
  std::string head(text.substr(0, cut));
  if (head.empty()) {
    head = rest.substr(0, maxlen);
    rest = rest.substr(rest.size() - 1);
  }
  if (!head.empty() && head.back() == ' ')
    head.pop_back();
  line = head;
  carry = rest;
  echo.append(rest.size(), '\x08');
  echo.append(rest.size(), ' ');
  echo += "\r\n";
  flush();
}
