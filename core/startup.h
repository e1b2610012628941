// Program entry and exit of the board.
#pragma once

namespace core {
int qvelMain(int argc, char** argv);
}
