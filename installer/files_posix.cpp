#include <cstdlib>

#include "base/map_path.h"
#include "base/replace.h"
#include "installer/files.h"

WriteResult ReplaceFile(const std::string &path, const std::uint8_t *bytes, std::size_t n) {
  // Held over all the steps: nothing is written to the sysop meanwhile, and a
  // Ctrl-C between them would leave the temporary file behind.
  SignalHold hold;
  FileReplace r;
  if (FileStatus st = r.Begin(path); st.Failed())
    return {WriteResult::CannotCreate, st};
  FileStatus st = r.Write(bytes, n);
  if (st.Ok())
    st = r.Commit();
  if (st.Failed())
    return {WriteResult::CannotWrite, st};
  return {};
}

std::string DirectoryOf(const std::string &path) {
  std::string dir = DirName(path);
  char *real = realpath(dir.c_str(), nullptr);
  if (real == nullptr)
    return dir;
  std::string abs = real;
  std::free(real);
  return abs;
}
