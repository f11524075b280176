// The entries of a man page's OPTIONS section, for the tests that hold an
// option table and its page together.
#pragma once

#include <string>
#include <vector>

/// The options the OPTIONS section of the man page at path describes, each
/// as an entry of its own: the first word of the tag line after each .TP
/// or .TQ (".B \-\-help", ".BI \-\-log " file""), with "\-" read as "-". Empty when
/// the page cannot be read or has no such section.
std::vector<std::string> ManPageOptions(const std::string &path);

/// The man page of the source tree: "bravik" gives man/bravik.1.
std::string ManPagePath(const std::string &name);
