// Entry point of the board. Everything lives in the subsystem libraries so
// that the tests link the same code.
#include "board/startup.h"

int main(int argc, char** argv) { return core::qvelMain(argc, argv); }
