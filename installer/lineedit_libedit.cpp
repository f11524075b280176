// The line editor on libedit (BSD licence), in its emacs key map, with the
// keys that today's terminals send for Home, End and Delete bound as well.
#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "installer/complete.h"
#include "installer/lineedit.h"

namespace {

EditLine *Editor = nullptr; // the line editor, or none on a pipe
std::string Prompt;         // the prompt of the line being read, colours marked
std::string PromptTail;     // the colours that end it, sent by ReadKey
bool SendTail = false;      // the prompt has been drawn since PromptTail went out
bool CompletePaths = false; // Tab completes file names in this answer
termios SysopModes;         // the terminal's modes as the installer found them
bool HaveModes = false;     // SysopModes holds them and they are not yet restored

// A byte that is no character of the sysop's locale stands in the editor
// as the code point kByteEscape + byte, which no decoder gives (a lone low
// surrogate), and goes back into the answer as that byte: a Linux path is
// bytes, whatever the locale says.
constexpr wchar_t kByteEscape = 0xDC00;

// The answer's bytes: each character as the locale encodes it, each escaped
// byte as itself.
std::string AnswerBytes(const wchar_t *w, int count) {
  std::string out;
  std::mbstate_t state{};
  for (int i = 0; i < count; ++i) {
    if (w[i] >= kByteEscape + 0x80 && w[i] <= kByteEscape + 0xFF) {
      out += static_cast<char>(w[i] - kByteEscape);
      continue;
    }
    char mb[MB_LEN_MAX];
    std::size_t n = std::wcrtomb(mb, w[i], &state);
    if (n != static_cast<std::size_t>(-1))
      out.append(mb, n);
  }
  return out;
}

// libedit counts the prompt's columns to place the cursor; the colour
// sequences take none, so each is marked as such.
constexpr char kNoColumns = '\1';

// The prompt in single characters and whole colour sequences.
std::vector<std::string> Parts(const std::string &prompt) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < prompt.size();) {
    std::size_t end = i + 1;
    if (prompt[i] == '\x1b' && i + 1 < prompt.size() && prompt[i + 1] == '[') {
      end = i + 2;
      while (end < prompt.size() && !(prompt[end] >= 0x40 && prompt[end] <= 0x7E))
        ++end;
      end = end < prompt.size() ? end + 1 : end;
    }
    parts.push_back(prompt.substr(i, end - i));
    i = end;
  }
  return parts;
}

bool IsSequence(const std::string &part) { return part.size() > 1; }

// The prompt as libedit shows it, each colour sequence marked, and the
// sequences at its very end (the colour of the answer) apart: libedit sends a
// marked sequence only with a character after it, so those are sent when it
// first waits for a key, and the sysop's terminal gets the same bytes as
// without libedit.
void SplitPrompt(const std::string &prompt, std::string &shown, std::string &tail) {
  std::vector<std::string> parts = Parts(prompt);
  std::size_t last = parts.size();
  while (last > 0 && IsSequence(parts[last - 1]))
    --last;
  shown.clear();
  tail.clear();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k >= last)
      tail += parts[k];
    else
      shown += IsSequence(parts[k]) ? kNoColumns + parts[k] + kNoColumns : parts[k];
  }
}

char *PromptText(EditLine *) { return Prompt.data(); }

// Bytes read from the terminal and not yet given to libedit as characters.
std::string Pending;

// libedit's source of keys: first the end of the prompt it has just drawn,
// then one character, decoded as the terminal's locale encodes it. A byte
// that begins no character of the locale is given as itself (kByteEscape),
// and the bytes after it are decoded afresh.
int ReadKey(EditLine *, wchar_t *wc) {
  if (SendTail) {
    SendTail = false;
    std::fflush(stdout);
    if (!PromptTail.empty() && write(STDOUT_FILENO, PromptTail.data(), PromptTail.size()) < 0)
      return -1;
  }
  for (;;) {
    if (!Pending.empty()) {
      std::mbstate_t state{};
      std::size_t r = std::mbrtowc(wc, Pending.data(), Pending.size(), &state);
      if (r == static_cast<std::size_t>(-2) && Pending.size() < MB_LEN_MAX) {
        // more bytes of the character to come
      } else if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
        *wc = static_cast<wchar_t>(kByteEscape + static_cast<unsigned char>(Pending[0]));
        Pending.erase(0, 1);
        return 1;
      } else {
        Pending.erase(0, r == 0 ? 1 : r);
        return 1;
      }
    }
    char b;
    ssize_t n = read(STDIN_FILENO, &b, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0 ? 0 : -1;
    Pending += b;
  }
}

unsigned char CompleteKey(EditLine *el, int) {
  if (!CompletePaths)
    return CC_ERROR;
  const LineInfo *li = el_line(el);
  const std::string word(li->buffer, static_cast<std::size_t>(li->cursor - li->buffer));
  PathCompletion c = CompletePath(word);
  if (!c.Insert.empty()) {
    if (el_insertstr(el, c.Insert.c_str()) != 0)
      return CC_ERROR;
    return CC_REFRESH;
  }
  if (c.Choices.empty())
    return CC_REFRESH_BEEP;
  // Nothing more is shared: show the names below the line, then draw it again.
  std::string list = "\r\n";
  for (const std::string &n : c.Choices)
    list += n + "  ";
  list += "\r\n";
  std::fflush(stdout);
  ssize_t w = write(STDOUT_FILENO, list.data(), list.size());
  (void)w;         // a terminal that takes no output shows the failure at the next write
  SendTail = true; // the prompt is drawn again
  return CC_REDISPLAY;
}

// Ctrl-D: the end of input on an empty line, as on a terminal without
// libedit (and without libedit's echo of "^D"), else Delete.
unsigned char EndOrDelete(EditLine *el, int) {
  const LineInfo *li = el_line(el);
  if (li->buffer == li->lastchar)
    return CC_EOF;
  if (li->cursor == li->lastchar)
    return CC_ERROR;
  el_cursor(el, 1);
  el_deletestr(el, 1);
  return CC_REFRESH;
}

// Between two answers libedit gives the terminal back its own modes, in
// which keys typed ahead would be echoed by the terminal and then once more
// by the editor, and a Ctrl-D would be taken as the end of a line that the
// editor never sees. So between answers the keys wait unechoed, byte by
// byte, for the editor; Ctrl-C still interrupts.
void HoldKeys() {
  termios t = SysopModes;
  t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// A signal that ends the installer gives the sysop's terminal back first.
void EndBySignal(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &SysopModes);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

} // namespace

bool LineEditStart() {
  if (Editor != nullptr)
    return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return false;
  // The terminal's own encoding, so that a name with letters beyond ASCII is
  // edited as the characters it shows.
  std::setlocale(LC_CTYPE, "");
  if (tcgetattr(STDIN_FILENO, &SysopModes) != 0)
    return false;
  HaveModes = true;
  Editor = el_init("bravinst", stdin, stdout, stderr);
  if (Editor == nullptr)
    return false;
  el_set(Editor, EL_EDITOR, "emacs");
  el_set(Editor, EL_SIGNAL, 1); // the terminal is restored when a signal ends the installer
  el_set(Editor, EL_PROMPT_ESC, PromptText, kNoColumns);
  el_set(Editor, EL_GETCFN, ReadKey);
  el_set(Editor, EL_ADDFN, "bravinst-complete", "Complete a file name", CompleteKey);
  el_set(Editor, EL_BIND, "^I", "bravinst-complete", nullptr);
  el_set(Editor, EL_ADDFN, "bravinst-eof", "End of input, or delete", EndOrDelete);
  el_set(Editor, EL_BIND, "^D", "bravinst-eof", nullptr);
  for (const char *home : {"\\e[H", "\\eOH", "\\e[1~", "\\e[7~"})
    el_set(Editor, EL_BIND, home, "ed-move-to-beg", nullptr);
  for (const char *end : {"\\e[F", "\\eOF", "\\e[4~", "\\e[8~"})
    el_set(Editor, EL_BIND, end, "ed-move-to-end", nullptr);
  el_set(Editor, EL_BIND, "\\e[3~", "ed-delete-next-char", nullptr);
  // The modes libedit gives the terminal after each line: no echo and no
  // line buffering, as between answers (HoldKeys).
  el_set(Editor, EL_SETTY, "-x", "-echo", "-icanon", nullptr);
  HoldKeys();
  std::atexit(LineEditEnd);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
    std::signal(sig, EndBySignal);
  return true;
}

void LineEditEnd() {
  // The editor itself stays until the process ends: libedit's el_end loses
  // the names of added functions, and the modes are all that must come back.
  if (HaveModes) {
    tcsetattr(STDIN_FILENO, TCSANOW, &SysopModes);
    HaveModes = false;
  }
}

bool LineEditRead(const std::string &prompt, bool paths, std::string &line) {
  SplitPrompt(prompt, Prompt, PromptTail);
  SendTail = true;
  CompletePaths = paths;
  int count = 0;
  const wchar_t *got = el_wgets(Editor, &count);
  HoldKeys();
  Prompt.clear();
  if (got == nullptr || count <= 0)
    return false;
  line += AnswerBytes(got, count);
  return true;
}
