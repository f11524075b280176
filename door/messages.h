// Messages that callers leave for the next callers: the five latest lines,
// kept in Message.QND in the GFILES directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/shortstr.h"

constexpr std::size_t kMessageRecSize = 1282;

struct MessageRec {
  std::uint16_t Index;         // 1 whenever the door writes the record
  std::array<Str255, 5> Lines; // Lines[0] is the oldest, Lines[4] the newest
};

extern MessageRec Message; // the record as loaded, for the whole call

MessageRec DecodeMessage(const std::uint8_t *p);
void EncodeMessage(const MessageRec &m, std::uint8_t *p);

// Replaces the message file with the record; a failure ends the door with the
// run-time error report. The caller holds the GFILES lock.
void WriteMessageRecord(const std::string &path, const MessageRec &m);

void MessagesForNextUsers();
