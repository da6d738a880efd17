/*
 * Checks that the store prepares for the requested kind, then hands over to that kind's factory;
 * also keeps one set of transform tables for the whole process.
 */
#include "dsp/convolver.h"

#include <stdexcept>
#include <vector>

#include "dsp/fft.h"
#include "dsp/simd.h"
#include "dsp/transform_tables.h"
#include "dsp/wavfile.h"

std::unique_ptr<TConvolver> MakeUniformConvolver(TWAVfile& store, int pair);
std::unique_ptr<TConvolver> MakeZeroConvolver(TWAVfile& store, std::int32_t offset, int pair);

TTransformTables::TTransformTables() {
  std::vector<float> work(2 * static_cast<std::size_t>(layout::kTransformPoints), 0.0f);
  // The transformed zeros are thrown away: the call is made for the tables it leaves in ip and w.
  cdft(static_cast<std::int32_t>(work.size()), -1, work.data(), ip, w);
  (void)simd::Available();
}

// The first call builds the tables and allocates, so it belongs off the audio thread; later calls
// return the same object.
const TTransformTables& TransformTables() {
  static const TTransformTables tables;
  return tables;
}

std::unique_ptr<TConvolver> MakeConvolver(EngineKind kind, TWAVfile& store,
                                          std::int32_t offset, int pair) {
  if (store.Kind() != kind)
    throw std::logic_error("the store prepares for another kind of convolver");
  return kind == EngineKind::Zero ? MakeZeroConvolver(store, offset, pair)
                                  : MakeUniformConvolver(store, pair);
}
