// The transform's tables (ip and w) for the largest transform of the engine
// and the store (layout::kTransformPoints points). The process keeps one set:
// built at its first use, before any convolver or store is made, and only
// read afterwards, so that no transform on the audio thread builds them and
// every store and convolver transforms with the same twiddles.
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

// [construction only, any thread] The process's tables, built at the first call.
const TTransformTables& TransformTables();
