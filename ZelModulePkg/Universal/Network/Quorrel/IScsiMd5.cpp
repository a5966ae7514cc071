// MD5 (RFC 1321): the four rounds over 64-byte blocks and the padding.
#include "IScsiMd5.h"

#include <Library/BaseMemoryLib.h>

namespace {

// Hashes a byte stream in 64-byte blocks. Input of any length collects in the context's pending
// block, and each time that fills, it is mixed into the four state words and emptied. The order is
// Md5Init, any number of Md5Update calls, then Md5Final, which pads, writes the digest and wipes
// the context, so another hash needs Md5Init again.
constexpr UINT32 kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The sine-derived constants and the rotations of RFC 1321, section 3.4.
constexpr UINT32 kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr UINT8 kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

UINT32 Md5RoundF(UINT32 X, UINT32 Y, UINT32 Z) {
  return (X & Y) | (~X & Z);
}
UINT32 Md5RoundG(UINT32 X, UINT32 Y, UINT32 Z) {
  return (X & Z) | (Y & ~Z);
}
UINT32 Md5RoundH(UINT32 X, UINT32 Y, UINT32 Z) {
  return X ^ Y ^ Z;
}
UINT32 Md5RoundI(UINT32 X, UINT32 Y, UINT32 Z) {
  return Y ^ (X | ~Z);
}

UINT32 RotateLeft(UINT32 Value, UINT32 Count) {
  return (Value << Count) | (Value >> (32 - Count));
}

VOID Md5Transform(IN OUT MD5_CTX *Md5Ctx) {
  UINT32 X[16];
  for (UINTN Index = 0; Index < 16; Index++) {
    CONST UINT8 *Word = &Md5Ctx->M[4 * Index];
    // MD5 words are little-endian; building them from bytes gives the same result on any host and
    // needs no alignment.
    X[Index] = (UINT32)Word[0] | ((UINT32)Word[1] << 8) | ((UINT32)Word[2] << 16) | ((UINT32)Word[3] << 24);
  }
  UINT32 A = Md5Ctx->States[0];
  UINT32 B = Md5Ctx->States[1];
  UINT32 C = Md5Ctx->States[2];
  UINT32 D = Md5Ctx->States[3];
  for (UINT32 Step = 0; Step < 64; Step++) {
    UINT32 Round = Step / 16;
    UINT32 Mixed;
    UINT32 Word;
    switch (Round) {
      case 0:
        Mixed = Md5RoundF(B, C, D);
        Word = Step;
        break;
      case 1:
        Mixed = Md5RoundG(B, C, D);
        // Each later round visits all 16 words in its own order: here step 16 takes word 81 % 16 =
        // 1, and step 17 takes word 6.
        Word = (5 * Step + 1) % 16;
        break;
      case 2:
        Mixed = Md5RoundH(B, C, D);
        Word = (3 * Step + 5) % 16;
        break;
      default:
        Mixed = Md5RoundI(B, C, D);
        Word = (7 * Step) % 16;
        break;
    }
    // Each step computes one new word while the other three move along, so after four steps every
    // word has been replaced.
    UINT32 Next = B + RotateLeft(A + Mixed + X[Word] + kT[Step], kShift[Round][Step % 4]);
    A = D;
    D = C;
    C = B;
    B = Next;
  }
  // The block's result is added to the state it started from, which makes each block depend on
  // those before it.
  Md5Ctx->States[0] += A;
  Md5Ctx->States[1] += B;
  Md5Ctx->States[2] += C;
  Md5Ctx->States[3] += D;
}

// Takes as many bytes as fit into the pending block, hashing it when full.
UINTN Md5FillBlock(IN OUT MD5_CTX *Md5Ctx, IN CONST UINT8 *Data, IN UINTN DataLen) {
  // Count is below 64 on entry and again on return, so Room is at least 1 and the callers' loops
  // always advance.
  UINTN Room = sizeof(Md5Ctx->M) - Md5Ctx->Count;
  UINTN Taken = DataLen < Room ? DataLen : Room;
  CopyMem(Md5Ctx->M + Md5Ctx->Count, Data, Taken);
  Md5Ctx->Count += Taken;
  if (Md5Ctx->Count == sizeof(Md5Ctx->M)) {
    Md5Transform(Md5Ctx);
    Md5Ctx->Count = 0;
  }
  return Taken;
}

}  // namespace

EFI_STATUS Md5Init(IN MD5_CTX *Md5Ctx) {
  ZeroMem(Md5Ctx, sizeof(*Md5Ctx));
  CopyMem(Md5Ctx->States, kInitialState, sizeof(kInitialState));
  return EFI_SUCCESS;
}

EFI_STATUS Md5Update(IN MD5_CTX *Md5Ctx, IN CONST VOID *Data, IN UINTN DataLen) {
  if (EFI_ERROR(Md5Ctx->Status)) {
    return Md5Ctx->Status;
  }
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(Data);
  Md5Ctx->Length += DataLen;
  while (DataLen > 0) {
    UINTN Taken = Md5FillBlock(Md5Ctx, Bytes, DataLen);
    Bytes += Taken;
    DataLen -= Taken;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Md5Final(IN MD5_CTX *Md5Ctx, OUT UINT8 *HashVal) {
  UINT64 Bits = Md5Ctx->Length * 8;
  static constexpr UINT8 kPadding[64] = {0x80};
  // The message must reach 56 bytes modulo 64, leaving 8 for the length. A Count of 10 takes 46
  // bytes; a Count of 56 has no room for the marker byte and takes 64, running into another block.
  UINTN PadLength = (Md5Ctx->Count < 56) ? (56 - Md5Ctx->Count) : (120 - Md5Ctx->Count);
  for (UINTN Offset = 0; Offset < PadLength;) {
    Offset += Md5FillBlock(Md5Ctx, kPadding + Offset, PadLength - Offset);
  }
  UINT8 LengthBytes[8];
  for (UINTN Index = 0; Index < 8; Index++) {
    LengthBytes[Index] = (UINT8)(Bits >> (8 * Index));
  }
  // Brings Count from 56 to 64, so this call hashes the last block.
  Md5FillBlock(Md5Ctx, LengthBytes, sizeof(LengthBytes));
  for (UINTN Index = 0; Index < 16; Index++) {
    HashVal[Index] = (UINT8)(Md5Ctx->States[Index / 4] >> (8 * (Index % 4)));
  }
  ZeroMem(Md5Ctx, sizeof(*Md5Ctx));
  return EFI_SUCCESS;
}
