// The byte builder by the name the metafile and recognition tests still use; it lives in the
// decoder harness with the rest of what the decoder tests share.
#pragma once

#include "decoder_harness.h"

namespace logoconv::dibtest {

using harness::Bytes;

}  // namespace logoconv::dibtest
