// Any bytes a caller can send, through the door's key path: the input queue
// against a model of it, GetKey with its macro keys, AskChoice, PauseKey and
// the line editor with its word wrap, one line's carry starting the next as
// the news editor chains them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/record_support.h"
#include "kit/console.h"
#include "kit/init.h"
#include "kit/keyboard.h"
#include "kit/line.h"
#include "kit/lineedit.h"
#include "kit/session.h"
#include "tests/fake_platform.h"

namespace {

bool IsMacroKey(std::uint8_t c) { return c == 1 || c == 4 || c == 6; }

// The ring holds 1023 bytes; a byte put into a full ring is dropped and what
// the ring holds stays as it was.
void QueueModel(FuzzedDataProvider &in) {
  InputQueueRec q{};
  q.Head = q.Tail = in.ConsumeIntegralInRange<std::uint16_t>(0, kQueueSize - 1);
  std::deque<std::uint8_t> model;
  std::uint32_t next = in.ConsumeIntegral<std::uint8_t>();
  while (in.remaining_bytes() > 0) {
    std::uint8_t op = in.ConsumeIntegral<std::uint8_t>();
    if (op < 0x80) {
      for (int n = (op + 1) * 4; n > 0; --n) {
        auto b = static_cast<std::uint8_t>(next * 167 + 13);
        ++next;
        QueuePut(q, b);
        if (model.size() < kQueueSize - 1)
          model.push_back(b);
      }
    } else {
      for (int n = op - 0x7F; n > 0; --n) {
        FUZZ_CHECK(QueueEmpty(q) == model.empty());
        if (model.empty())
          break;
        FUZZ_CHECK(QueueGet(q) == model.front());
        model.pop_front();
      }
    }
    FUZZ_CHECK(q.Head < kQueueSize && q.Tail < kQueueSize);
    FUZZ_CHECK((q.Tail + kQueueSize - q.Head) % kQueueSize == model.size());
  }
  while (!model.empty()) {
    FUZZ_CHECK(!QueueEmpty(q));
    FUZZ_CHECK(QueueGet(q) == model.front());
    model.pop_front();
  }
  FUZZ_CHECK(QueueEmpty(q));
}

// GetKey alone hands on every key the caller sent, in order, as the console
// takes them, each macro key replaced by its text, and never a macro key
// itself.
void KeyStream(FuzzedDataProvider &in) {
  std::string keys = in.ConsumeRemainingBytesAsString();
  Fake.Keys = keys;
  std::string got;
  const ScreenEnd end = RunScreen([&] {
    for (;;) {
      std::uint8_t c = GetKey();
      FUZZ_CHECK(!IsMacroKey(c));
      got += static_cast<char>(c);
    }
  });
  CheckEnd(end, "the key stream", kMayHangUp);
  FUZZ_CHECK(got == ExpandMacros(AsTaken(keys)));
  FUZZ_CHECK(Fake.Output.empty());
}

const char *const kChoices[] = {"YN", "YNQ", "DKWQ", "12345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                "!",  "Q"};

// The prompts in an order the input chooses, until the caller's keys run out,
// the keys taken as code page 437 bytes or as UTF-8.
void Prompts(FuzzedDataProvider &in) {
  std::size_t key_count = in.ConsumeIntegralInRange<std::size_t>(0, in.remaining_bytes());
  Fake.Keys = in.ConsumeBytesAsString(key_count);
  // Some keys arrive while the door is busy, so a poll finds them waiting.
  Fake.PollableKeys = in.ConsumeBool() ? std::string::npos : 0;
  // A caller on a UTF-8 terminal: whole characters, broken ones, emoji.
  LineSetCharset(false, in.ConsumeBool() ? KeyCharset::Utf8 : KeyCharset::Cp437);
  Str255 line;
  Str255 carry;
  const ScreenEnd end = RunScreen([&] {
    while (in.remaining_bytes() > 0) {
      std::size_t mark = Fake.Output.size();
      switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        FUZZ_CHECK(!IsMacroKey(GetKey()));
        break;
      case 1: {
        std::string_view allowed = in.PickValueInArray(kChoices);
        std::uint8_t c = AskChoice(allowed);
        FUZZ_CHECK(allowed.find(static_cast<char>(c)) != std::string_view::npos);
        FUZZ_CHECK(Fake.Output.substr(mark) == std::string(1, static_cast<char>(c)) + "\r\n");
        break;
      }
      case 2: {
        // The line starts as the previous line's carry, as the news editor
        // starts the next line with the word that wrapped.
        auto maxlen = in.ConsumeIntegral<std::uint8_t>();
        line = carry;
        std::size_t entry = line.Size();
        bool entry_clean = true;
        for (char c : line.View())
          entry_clean = entry_clean && static_cast<std::uint8_t>(c) >= 32;
        LineInput(line, maxlen, carry);
        if (entry <= maxlen)
          FUZZ_CHECK(line.Size() <= maxlen);
        FUZZ_CHECK(carry.View().find(' ') == std::string_view::npos);
        // Only printable keys go into a line, and DEL is a backspace.
        if (entry_clean) {
          for (char c : line.View())
            FUZZ_CHECK(static_cast<std::uint8_t>(c) >= 32 && static_cast<std::uint8_t>(c) != 127);
          for (char c : carry.View())
            FUZZ_CHECK(static_cast<std::uint8_t>(c) >= 32);
        }
        break;
      }
      case 3: {
        PauseKey();
        std::string rub;
        for (int i = 0; i < 15; ++i)
          rub += "\x08 \x08";
        std::string out = Fake.Output.substr(mark);
        FUZZ_CHECK(out.find("[Press Any Key]") != std::string::npos);
        FUZZ_CHECK(out.size() >= rub.size() && out.substr(out.size() - rub.size()) == rub);
        break;
      }
      default: {
        // Asking moves no key: the order of the keys stays as they came.
        std::size_t left = FakeKeysLeft();
        bool queued = !QueueEmpty(InputQueue);
        FUZZ_CHECK(KeyPending() || !queued);
        FUZZ_CHECK(FakeKeysLeft() == left && !QueueEmpty(InputQueue) == queued);
        break;
      }
      }
    }
  });
  CheckEnd(end, "the prompts", kMayHangUp);
  if (end.HungUp())
    FUZZ_CHECK(FakeKeysLeft() == 0); // a hang-up only when the keys ran out
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  FakeReset();
  DoorInit();
  DoorSession.HasAnsi = true;
  DoorSession.PauseText = "[Press Any Key]";
  const ScreenEnd end = RunScreen([&] {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      QueueModel(in);
      break;
    case 1:
      KeyStream(in);
      break;
    default:
      Prompts(in);
      break;
    }
  });
  CheckEnd(end, "the key path", 0);
  return 0;
}
