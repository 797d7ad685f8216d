// A metafile player module of another build: its table has a version this one does not
// know, which the program must refuse without calling anything in it.
#include <cstdint>

namespace {

struct OtherTable {
  uint32_t version;
  void (*play)();
};

void Unreachable() {
  __builtin_trap();
}

const OtherTable kTable{0xFFFF0001u, &Unreachable};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* logoconv_metafile_player() {
  return &kTable;
}
