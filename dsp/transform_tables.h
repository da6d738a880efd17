// The transform's tables (ip and w) for the engine's largest transform, built
// once at construction so that no transform on the audio thread builds them.
#pragma once

#include <cstdint>

#include "dsp/layout.h"

struct TTransformTables {
  std::int32_t ip[layout::kTableSize] = {};
  float w[layout::kTableSize] = {};
  // [construction only] Builds both for transforms of up to
  // layout::kTransformPoints points and settles the processor check.
  TTransformTables();
};
