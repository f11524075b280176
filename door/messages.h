// Messages that callers leave for the next callers: the five latest lines,
// kept in Message.QND in the GFILES directory.
#pragma once

#include "base/board_records.h"

extern MessageRec Message; // the record as loaded, for the whole call
/// Empties Message, as when the program starts.
void MessagesReset();

void MessagesForNextUsers();
