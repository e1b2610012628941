// What a door leaves in the application directory, read back as after the
// door's run: userdati.apl, input.apl, message.apl and msginfo.apl (the
// four parts of the input, an empty part meaning no file). The board may
// post the door's message; its message table must stay in order.
#include <cstdio>
#include <string>

#include "doors/door_files.h"
#include "tests/fuzz/fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::board([] {
    users::installLoginSeams();
    users::createUser("Ann Smith", "as", "secret1");
  });
  users::installLoginSeams();
  messages::state().seams.now = [] { return int32_t(700000000); };
  if (!qtest::becomeUser("Ann Smith")) std::abort();
  doors::resetState();
  const std::string apps = core::resolvePath(core::cfg().application);
  const char* names[] = {"userdati.apl", "input.apl", "message.apl", "msginfo.apl"};
  for (int k = 0; k < 4; ++k) {
    std::string text = fuzz::part(data, size, k);
    if (!text.empty()) fuzz::writeFile(apps + "/" + names[k], text);
  }
  try {
    doors::readDoorFiles(true);
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  const core::ConfigRecord& c = core::cfg();
  if (c.msgTabBase > c.oldestMsg || c.oldestMsg > c.newestMsg) std::abort();
  for (const char* n : names) std::remove((apps + "/" + n).c_str());
  return 0;
}
