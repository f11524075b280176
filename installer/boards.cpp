/*
 * Recognises two boards' temporary directories from the shape of the typed path alone, without
 * looking at the disk, and proposes a directory under the same root for the configuration.
 * ShellWord is independent of that and quotes one word for a command line.
 */
#include "installer/boards.h"

#include <vector>

#include "base/integer.h"
#include "base/map_path.h"

EmptiedDropDir FindEmptiedDropDir(const std::string &dir) {
  // Components as typed, backslashes as slashes; the root's own slash kept.
  const std::vector<std::string> parts = DosPathComponents(dir);
  const bool absolute = !dir.empty() && (dir[0] == '/' || dir[0] == '\\');
  // With keep at 0 this gives "/" for an absolute path and "" for a relative one; joined() handles
  // both, so "/e/4/temp" leads to "/bravik/node4" and "e/3/temp" to "bravik/node3".
  auto root_of = [&](std::size_t keep) {
    std::string r = absolute ? "/" : "";
    for (std::size_t k = 0; k < keep; ++k)
      r += (k == 0 ? "" : "/") + parts[k];
    return r;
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
    // Into carries the number found in the path, while the argument keeps a placeholder, so one
    // command line serves each node.
    d.DoorArg = joined(root, "bravik/node%N");
    d.When = "just before it runs a door";
    return d;
  }
  // Mystic: ROOT/tempN, the node's directory for drop files.
  const std::string last = n > 0 ? parts[n - 1] : std::string();
  // More than four characters are required so that a bare "temp" has no empty node number.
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
  // An empty text must be quoted, or the shell would see no word at all.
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
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again.
  for (char c : text)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
