// The board's news bulletin, kept in NEWS.QND in the GFILES directory.
#pragma once

#include "base/board_records.h"

extern NewsRec News;
/// Empties News, as when the program starts.
void NewsReset();

void ClearNewsLines();
void KillNews();
void WriteNews();
void ShowNews();
