// make_demo_data DIR: writes the demo's binary data files into DIR (the
// demo/ directory of the source tree). scripts/make-demo-data.sh runs it.
#include <cstdio>
#include <string>

#include "tests/demo_data/demo_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_data DIR\n");
    return 2;
  }
  for (const demo::DataFile& f : demo::demoDataFiles()) {
    std::string path = std::string(argv[1]) + "/" + f.path;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size() ||
        std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}
