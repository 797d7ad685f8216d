// Placeholder until the decoder lands.
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"

namespace logoconv {

bool DecodePng(CxFile&, CxImage& image) {
  image.SetLastError(kit_msg::kUnknownFormat);
  return false;
}

}  // namespace logoconv
