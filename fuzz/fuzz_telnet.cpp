// The bytes of a telnet client as the fuzzer makes them, cut into reads where
// the first byte says: the keys are the same however the reads are cut, never
// more than the bytes, and the door's 255s go out doubled and nothing else.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kit/telnet.h"
#include "tests/fake_platform.h"

namespace {

std::string Decode(const std::string &bytes, std::size_t cut) {
  TelnetInRec in;
  std::string keys;
  for (std::size_t at = 0; at < bytes.size(); at += cut) {
    std::string chunk = bytes.substr(at, cut);
    std::size_t n = TelnetDecode(in, reinterpret_cast<std::uint8_t *>(chunk.data()), chunk.size());
    FUZZ_CHECK(n <= chunk.size());
    keys += chunk.substr(0, n);
  }
  return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  FakeReset(); // as every target starts; it also links the fake the support needs
  const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string whole = Decode(bytes, bytes.size() + 1);
  FUZZ_CHECK(Decode(bytes, 1u + data[0] % 7) == whole);
  // What the door sends comes back as the same keys, CR NUL and CR LF aside.
  std::string plain;
  for (char c : bytes)
    if (c != '\r' && c != '\n' && c != '\0')
      plain.push_back(c);
  FUZZ_CHECK(Decode(TelnetEncode(plain), plain.size() + 1) == plain);
  return 0;
}
