// MSG.DAT after damage: the table rebuild's lap of the ring, then every
// message the table found read back header and text as the reader does,
// and a walk from header to header from the start. The first byte sizes
// the ring (1 to 4 KiB) and the table; with its top bit the file keeps the
// input's own length, otherwise it is cut or zero-filled to the ring.
#include <string>

#include "messages/msg_file.h"
#include "rooms/room_tab.h"
#include "tests/fuzz/fuzz_support.h"
#include "users/call_vars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::freshCore();
  messages::resetState();
  users::callVars() = {};
  rooms::roomTab()[0].name = "Lobby";
  core::cfg().nodeName = "Hub";
  core::cfg().messageK = int16_t(1 + (data[0] & 3));
  static const int16_t kSlots[] = {4, 16, 64, 500};
  core::cfg().nMessages = kSlots[(data[0] >> 2) & 3];
  messages::state().seams.now = [] { return int32_t(1000); };

  std::string ring(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!(data[0] & 0x80)) ring.resize(messages::ringSize(), '\0');
  const std::string path = fuzz::inScratch("MSG.DAT");
  fuzz::writeFile(path, ring);
  messages::allocMsgTab();
  if (!messages::openMsgFile(path)) return 0;
  try {
    messages::buildMsgTab();
    messages::countRoomMessages();
    messages::State& st = messages::state();
    for (size_t i = 0; i < messages::msgTabCount() && i < st.msgTab.size(); ++i) {
      st.msgFile.seek(st.msgTab[i].location);
      if (!messages::readMsgHeader()) break;
      std::string piece;
      for (int k = 0; k < 100000 && messages::getMsgWord(piece, 150) != 0; ++k) {}
    }
    st.msgFile.seek(0);
    for (int k = 0; k < 64 && messages::readMsgHeader(); ++k) messages::skipMsgText();
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  messages::resetState();
  return 0;
}
