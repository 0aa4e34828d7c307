/*
 * Owns the module image buffer as one static array aligned to 16 bytes.
 */
#include "vm/ImageBuffer.h"

namespace {
alignas(16) uint8_t gImage[kImageBufferBytes];
}

uint8_t* ImageBuffer() {
    return gImage;
}
