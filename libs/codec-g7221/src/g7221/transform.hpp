#pragma once

#include <cstdint>
#include <span>

#include "g7221/g7221_tables.hpp"

namespace zx::g7221 {

// y[i] = sum over j of T[i][j] x coefficient[j], summed in order of j: the defining matrix product.
void inverse_transform_matrix(const G7221Tables& tables, std::span<const double, kFrameSamples> coefficients,
                              std::span<double, kFrameSamples> out);

// The same transform through the factored FFT; equal to the matrix product within rounding.
void inverse_transform(const G7221Tables& tables, std::span<const double, kFrameSamples> coefficients,
                       std::span<double, kFrameSamples> out);

// Windows the new transform output against the previous frame's second half, rounds (ties to even),
// clamps to 16 bits and clears the two lowest bits; keeps the new second half for the next frame.
void overlap_add(const G7221Tables& tables, std::span<const double, kFrameSamples> transformed,
                 std::span<double, kHalfFrame> old_samples, std::span<std::int16_t, kFrameSamples> out);

}  // namespace zx::g7221
