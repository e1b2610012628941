// Program entry and exit of the board.
#pragma once

namespace core {
int qvelMain(int argc, char** argv);
// Joins every module's hooks to the others, as the start does before it
// configures; a harness that runs the board in-process calls it too.
void connectModules();
}
