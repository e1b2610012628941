// The text files the sysop writes for callers, shown on the demo board by
// their own readers: a help file, a blurb, a menu, a help topic with its
// variants, a text file and a raw (ANSI) file of a directory, a file's .des
// description and a room description. The input is a flag byte, the
// caller's keys (one at each wait: the pager's More, the reader's pause,
// next, stop and jump keys; when they run out he hangs up), a line "%%%"
// and the file. The flag byte's low three bits choose the reader; then an
// ANSI caller (who gets the file's ANSI form), the width (20, 40, 80 or
// 132 columns), an expert, and line feeds.
#include <string>

#include "files/file_info.h"
#include "rooms/help_files.h"
#include "navigation/navigation.h"
#include "tests/fuzz/fuzz_board.h"

namespace {


fuzz::ScriptedLine gLine;
std::string gKeys;
size_t gAt = 0;
int gWaits = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::board([] {
    users::installLoginSeams();
    users::createUser("Ann Smith", "as", "secret1");
  });
  users::installLoginSeams();
  files::installHelpHooks();
  if (!qtest::becomeUser("Ann Smith")) std::abort();
  const uint8_t flags = data[0];
  gKeys = fuzz::part(data + 1, size - 1, 0);
  const std::string text = fuzz::part(data + 1, size - 1, 1);
  gAt = 0;
  gWaits = 0;
  gLine = fuzz::ScriptedLine{};
  gLine.carrier = true;
  terminal::installLine(&gLine);
  terminal::input::hooks().wait = [](int) {
    if (++gWaits > 100000) std::abort();
    if (gAt < gKeys.size()) gLine.rx.push_back(uint8_t(gKeys[gAt++]));
    else gLine.carrier = false;
  };
  users::CallVars& v = users::callVars();
  v.termAnsi = flags & 0x08;
  static const uint8_t kWidths[] = {20, 40, 80, 132};
  v.termWidth = kWidths[(flags >> 4) & 3];
  v.userExpert = flags & 0x40;
  v.termLinefeeds = flags & 0x80;
  v.userRoomDesc = true;
  users::state().curUser.linesPerScreen = 5;

  core::ConfigRecord& c = core::cfg();
  const std::string help = core::resolvePath(c.helpPath) + "/";
  const std::string room = core::resolvePath(c.roomPath) + "/";
  const std::string home = core::resolvePath(c.homePath) + "/";
  try {
    switch (flags & 7) {
      case 0:
        fuzz::writeFile(help + (v.termAnsi ? "fuzz.hl@" : "fuzz.hlp"), text);
        files::showHelpFile("fuzz.hlp", true);
        break;
      case 1:
        fuzz::writeFile(help + (v.termAnsi ? "fuzz.bl@" : "fuzz.blb"), text);
        files::showBlurb("fuzz", files::BLURB_TOPIC, true, files::KIND_BLURB);
        break;
      case 2:
        fuzz::writeFile(help + (v.termAnsi ? "fuzz.mn@" : "fuzz.mnu"), text);
        files::showBlurb("fuzz", files::BLURB_TOPIC, true, files::KIND_MENU);
        break;
      case 3:
        // A topic in variants: the counter picks the second one.
        fuzz::writeFile(help + "fuzz.hlp", "the plain topic\n");
        fuzz::writeFile(help + (v.termAnsi ? "fuzz1.hl@" : "fuzz1.hlp"), text);
        files::blurbCounter(files::BLURB_TOPIC) = 1;
        files::showHelp("fuzz");
        break;
      case 4:
        fuzz::writeFile(home + "fuzz.txt", text);
        files::typeTextFile("fuzz.txt");
        break;
      case 5:
        fuzz::writeFile(home + "fuzz.txt", text);
        files::typeRawFile("fuzz.txt");
        break;
      case 6:
        fuzz::writeFile(home + "fuzz.zip", "PK");
        fuzz::writeFile(home + "fuzz.des", text);
        files::showDescription("fuzz.zip");
        break;
      default:
        fuzz::writeFile(room + "fuzz.txt", text);
        rooms::state().roomBuf.descFile = "fuzz.txt";
        users::state().curUser.roomVisit[size_t(rooms::state().curRoomNo)].visitIndex = 1;
        rooms::roomDescription();
        break;
    }
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  terminal::installLine(nullptr);
  return 0;
}
