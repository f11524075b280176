// The door's screens in the order the caller meets them.
#pragma once

/// The welcome screen, the messages for the next callers, the sysop's commands
/// for a caller of security level 254 or more, and the news bulletin.
void DoorMainSequence();
