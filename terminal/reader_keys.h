// Where the output layer reads the reader's keys while it writes: whether a
// key is waiting (on the modem while a caller is served, or at the console)
// and the next key from the input routine (which waits, with its time-out,
// and gives 0 when the call is ending).
//
// The input layer owns both; it installs itself here when it starts. Until
// then no key is ever waiting and a read gives 0. Tests install a script.
#pragma once

namespace terminal {

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool keyWaiting() = 0;
  virtual int getKey() = 0;
};

// nullptr puts the silent source back. The caller keeps ownership.
void installKeySource(KeySource* source);

bool readerKeyWaiting();
int readerGetKey();

}  // namespace terminal
