#include "installer/boards.h"

#include <vector>

#include "base/integer.h"
#include "base/map_path.h"

EmptiedDropDir FindEmptiedDropDir(const std::string &dir) {
  // Components as typed, backslashes as slashes; a trailing slash is none.
  std::string p = dir;
  for (char &c : p)
    if (c == '\\')
      c = '/';
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= p.size()) {
    std::size_t slash = p.find('/', at);
    if (slash == std::string::npos)
      slash = p.size();
    parts.push_back(p.substr(at, slash - at));
    at = slash + 1;
  }
  auto root_of = [&](std::size_t keep) {
    std::string r;
    for (std::size_t k = 0; k < keep; ++k)
      r += (k == 0 ? "" : "/") + parts[k];
    return r.empty() && !p.empty() && p[0] == '/' ? std::string("/") : r;
  };
  auto joined = [](const std::string &root, const std::string &rest) {
    return root.empty() ? rest : root.back() == '/' ? root + rest : root + "/" + rest;
  };
  EmptiedDropDir d;
  const std::size_t n = parts.size();
  // WWIV 5: ROOT/e/N/temp, the instance's directory (its %I).
  if (n >= 3 && SameIgnoringCase(parts[n - 1], "temp") && AllDigits(parts[n - 2]) &&
      SameIgnoringCase(parts[n - 3], "e")) {
    const std::string root = root_of(n - 3);
    d.Board = "WWIV 5";
    d.Node = parts[n - 2];
    d.Into = joined(root, "bravik/node" + d.Node);
    d.DoorArg = joined(root, "bravik/node%N");
    d.When = "just before it runs a door";
    return d;
  }
  // Mystic: ROOT/tempN, the node's directory for drop files.
  const std::string &last = n > 0 ? parts[n - 1] : p;
  if (last.size() > 4 && SameIgnoringCase(last.substr(0, 4), "temp") && AllDigits(last.substr(4))) {
    const std::string root = root_of(n - 1);
    d.Board = "Mystic";
    d.Node = last.substr(4);
    d.Into = joined(root, "bravik/node" + d.Node);
    d.DoorArg = joined(root, "bravik/node%3");
    d.When = "when it runs a door";
  }
  return d;
}

std::string ShellWord(const std::string &text) {
  bool plain = !text.empty();
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == '%' ||
                    c == ':' || c == ',';
    plain = plain && ok;
  }
  if (plain)
    return text;
  std::string q = "'";
  for (char c : text)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
