// The refusal table's one test; each decoder test instantiates it with its own rows.
#include "decoder_harness.h"

namespace logoconv::harness {

TEST_P(DecoderRefusal, FailsWithItsText) {
  const Refusal& r = GetParam();
  ExpectRefused(Decode(r.code, r.bytes), r.text);
}

}  // namespace logoconv::harness
