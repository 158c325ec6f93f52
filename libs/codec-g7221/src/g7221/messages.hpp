#pragma once

#include <string_view>

// Every failure text of the decoder, kept together so they can be compared byte for byte.
namespace zx::g7221::messages {

inline constexpr std::string_view kTruncatedEnvelope = "truncated envelope";
inline constexpr std::string_view kTruncatedControl = "truncated control";
inline constexpr std::string_view kInvalidEnvelopeNode = "invalid envelope node";
inline constexpr std::string_view kInvalidHighRateCategories = "invalid high-rate categories";
inline constexpr std::string_view kInvalidLowRateCategories = "invalid low-rate categories";
inline constexpr std::string_view kInvalidVectorNode = "invalid vector node";
inline constexpr std::string_view kInvalidQuantizerBin = "invalid quantizer bin";

}  // namespace zx::g7221::messages
