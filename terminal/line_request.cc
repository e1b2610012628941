#include "terminal/line_request.h"

namespace core {

namespace cmd {
namespace {
State gState;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace cmd

}  // namespace core
