/*
 * Decodes 4-bit IMA ADPCM codes into 16-bit samples, two per byte. Predictor and step index carry
 * from code to code and back out to the caller, so a stream can be split into payloads anywhere.
 * The returning form seeds a result with the caller's state and calls the appending form on it.
 */
#include "adpcm/ima_adpcm.hpp"

#include <algorithm>

#include "adpcm/ima_tables.hpp"

namespace zx::adpcm {
namespace {

// One code through the quantiser; `predictor` and `index` are the running state.
inline std::int16_t decode_code(unsigned code, int& predictor, int& index) {
  const int step = kImaStepTable[static_cast<std::size_t>(index)];
  // The difference is step/8, plus step, step/2 and step/4 for bits 2, 1 and 0, each a truncating
  // shift; bit 3 picks the sign. Example: step 7 with code 1 gives 0 + 1 = 1.
  int difference = step >> 3;
  if (code & 4U) difference += step;
  if (code & 2U) difference += step >> 1;
  if (code & 1U) difference += step >> 2;
  predictor = (code & 8U) ? predictor - difference : predictor + difference;
  // Clamping keeps the int16 cast below from wrapping, and keeps the index inside the table's
  // 0..88.
  predictor = std::clamp(predictor, -32768, 32767);
  index = std::clamp(index + kImaIndexTable[code], 0, static_cast<int>(kMaxStepIndex));
  return static_cast<std::int16_t>(predictor);
}

}  // namespace

void decode_ima_adpcm_into(std::span<const std::uint8_t> payload, std::int16_t& predictor,
                           std::uint8_t& step_index, bool high_nibble_first, std::vector<std::int16_t>& out) {
  int pred = predictor;
  // Limiting before the first lookup makes an index above 88 start at the largest step rather than
  // reading past the table.
  int index = std::min(step_index, kMaxStepIndex);
  const std::size_t start = out.size();
  // Growing once keeps earlier samples in `out`. The pointer is taken after the resize, since
  // resizing may reallocate.
  out.resize(start + payload.size() * 2);
  std::int16_t* dst = out.data() + start;
  const unsigned first_shift = high_nibble_first ? 4U : 0U;
  const unsigned second_shift = high_nibble_first ? 0U : 4U;
  for (const std::uint8_t byte : payload) {
    *dst++ = decode_code((byte >> first_shift) & 0x0FU, pred, index);
    *dst++ = decode_code((byte >> second_shift) & 0x0FU, pred, index);
  }
  predictor = static_cast<std::int16_t>(pred);
  step_index = static_cast<std::uint8_t>(index);
}

ImaAdpcmDecoded decode_ima_adpcm(std::span<const std::uint8_t> payload, std::int16_t predictor,
                                 std::uint8_t step_index, bool high_nibble_first) {
  ImaAdpcmDecoded result;
  result.predictor = predictor;
  result.step_index = step_index;
  decode_ima_adpcm_into(payload, result.predictor, result.step_index, high_nibble_first, result.samples);
  return result;
}

}  // namespace zx::adpcm
