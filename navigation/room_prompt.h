// The room prompt of the main command loop: the current room's name with
// its suffix characters, after the output queued for the modem has gone.
#pragma once

namespace rooms {

// Shows the prompt. A room table entry that no longer names the room in
// roomBuf means the tables are corrupt: the board stops with a crash report.
void roomPrompt();

}  // namespace rooms
