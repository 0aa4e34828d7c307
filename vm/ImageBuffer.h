// The one static buffer a module image is expanded into; what the module leaves free is the stack.
#pragma once
#include <cstdint>

constexpr uint32_t kImageBufferBytes = 917504;

uint8_t* ImageBuffer();
