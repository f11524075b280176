// The message file Message.QND as the fuzzer makes it: the record's decoder
// and encoder, and the screen that shows it and lets the caller add a line,
// with the rest of the input as the caller's keys.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "door/messages.h"
#include "fuzz/record_support.h"
#include "tests/fake_platform.h"

namespace {

// The record as the encoder writes it back: every byte past a text's length
// is 0.
std::string Canonical(const std::uint8_t *p) {
  std::string b(reinterpret_cast<const char *>(p), kMessageRecSize);
  for (std::size_t i = 0; i < 5; ++i)
    ZeroPastText(b, 2 + 256 * i, 255);
  return b;
}

bool SameMessage(const MessageRec &a, const MessageRec &b) {
  if (a.Index != b.Index)
    return false;
  for (std::size_t i = 0; i < 5; ++i)
    if (a.Lines[i].View() != b.Lines[i].View())
      return false;
  return true;
}

ino_t Inode(const std::string &path) {
  struct stat st;
  FUZZ_CHECK(stat(path.c_str(), &st) == 0);
  return st.st_ino;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string rec(reinterpret_cast<const char *>(data), std::min(size, kMessageRecSize));
  rec.resize(kMessageRecSize, '\0');
  std::string keys = size > kMessageRecSize
                         ? std::string(reinterpret_cast<const char *>(data) + kMessageRecSize,
                                       size - kMessageRecSize)
                         : std::string("Nx");
  const auto *raw = reinterpret_cast<const std::uint8_t *>(rec.data());

  MessageRec m = DecodeMessage(raw);
  FUZZ_CHECK(m.Index == (raw[0] | raw[1] << 8));
  for (std::size_t i = 0; i < 5; ++i)
    FUZZ_CHECK(m.Lines[i].View() == std::string_view(rec.data() + 3 + 256 * i, raw[2 + 256 * i]));
  FUZZ_CHECK(Encoded(m) == Canonical(raw));
  FUZZ_CHECK(
      SameMessage(DecodeMessage(reinterpret_cast<const std::uint8_t *>(Encoded(m).data())), m));

  std::string gfiles = FreshGFiles();
  std::string file = gfiles + "/Message.QND";
  WriteFile(file, rec);
  ino_t before = Inode(file);
  StartCall(gfiles);
  Fake.Keys = keys;
  const ScreenEnd end = RunScreen(MessagesForNextUsers);
  CheckEnd(end, "the message screen", kMayHangUp);
  const bool hung_up = end.HungUp();
  FUZZ_CHECK(Fake.CriticalDepth == 0);

  // The five lines were shown before the first key was asked for.
  for (const Str255 &line : m.Lines)
    CheckPrinted(Fake.Output, line.View());

  // Nothing but the record and the log in the directory: no temporary file
  // is left behind, whatever happened.
  FUZZ_CHECK(Listing(gfiles) == "Message.QND/TODAY.LOG");
  std::string disk = ReadFile(file);
  FUZZ_CHECK(disk.size() == kMessageRecSize);
  std::string log = ReadFile(gfiles + "/TODAY.LOG");

  char choice = FirstChoice(keys, "YN");
  if (choice == 0)
    FUZZ_CHECK(hung_up);
  if (choice != 'Y') {
    FUZZ_CHECK(log.empty());
    FUZZ_CHECK(disk == rec && Inode(file) == before);
    return 0;
  }
  FUZZ_CHECK(log == " - Changed Next User Message..\r\n");
  if (Inode(file) == before) {
    FUZZ_CHECK(disk == rec); // not saved: the record as it was
    return 0;
  }
  // Saved: the old lines moved up by one, the typed line at the bottom, a
  // line that fits the entry width and holds only typed characters.
  MessageRec saved = DecodeMessage(reinterpret_cast<const std::uint8_t *>(disk.data()));
  FUZZ_CHECK(Encoded(saved) == disk);
  FUZZ_CHECK(saved.Index == 1);
  for (std::size_t i = 0; i < 4; ++i)
    FUZZ_CHECK(saved.Lines[i].View() == m.Lines[i + 1].View());
  FUZZ_CHECK(saved.Lines[4].Size() <= 70);
  for (char c : saved.Lines[4].View())
    FUZZ_CHECK(static_cast<std::uint8_t>(c) >= 32);
  FUZZ_CHECK(SameMessage(saved, Message));
  return 0;
}
