// The constants of the compressed format that the encoder and the decoder
// share.
#pragma once

#include <Uefi.h>

namespace CompressFormat {

constexpr INT32 kWindowSize = 8192;
constexpr INT32 kMaxMatch = 256;
constexpr INT32 kMinMatch = 3;
constexpr UINT32 kHeaderSize = 8;
// 256 literals and the match lengths 3 to 256.
constexpr INT32 kCharSymbols = 256 + kMaxMatch - kMinMatch + 1;
// Significant bits of a distance - 1 (0 to 13).
constexpr INT32 kPosSymbols = 14;
// Codes of the character-and-length code lengths.
constexpr INT32 kExtraSymbols = 19;
constexpr UINT32 kCharCountBits = 9;
constexpr UINT32 kPosCountBits = 4;
constexpr UINT32 kExtraCountBits = 5;
constexpr UINT32 kMaxCodeBits = 16;

}  // namespace CompressFormat
