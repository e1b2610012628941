// The installed key source of the output layer.
#include "terminal/reader_keys.h"

namespace terminal {

namespace {
class SilentKeys : public KeySource {
 public:
  bool keyWaiting() override { return false; }
  int getKey() override { return 0; }
};
SilentKeys gSilent;
KeySource* gSource = &gSilent;
}  // namespace

void installKeySource(KeySource* source) { gSource = source ? source : &gSilent; }
bool readerKeyWaiting() { return gSource->keyWaiting(); }
int readerGetKey() { return gSource->getKey(); }

}  // namespace terminal
