// Little-endian values at any address. The accesses go byte by byte, so
// they make no alignment assumption on a processor that traps misaligned
// loads.
#include "BaseLibInternals.h"

UINT16 EFIAPI ReadUnaligned16(IN CONST UINT16 *Buffer) {
  ASSERT(Buffer != NULL);
  CONST UINT8 *Bytes = (CONST UINT8 *)Buffer;
  return (UINT16)(Bytes[0] | (Bytes[1] << 8));
}

UINT16 EFIAPI WriteUnaligned16(OUT UINT16 *Buffer, IN UINT16 Value) {
  ASSERT(Buffer != NULL);
  UINT8 *Bytes = (UINT8 *)Buffer;
  Bytes[0] = (UINT8)Value;
  Bytes[1] = (UINT8)(Value >> 8);
  return Value;
}

UINT32 EFIAPI ReadUnaligned32(IN CONST UINT32 *Buffer) {
  ASSERT(Buffer != NULL);
  CONST UINT8 *Bytes = (CONST UINT8 *)Buffer;
  UINT32 Low = ReadUnaligned16((CONST UINT16 *)Bytes);
  UINT32 High = ReadUnaligned16((CONST UINT16 *)(Bytes + 2));
  return Low | (High << 16);
}

// The three bytes at Buffer, little-endian; the fourth is not read.
UINT32 EFIAPI ReadUnaligned24(IN CONST UINT32 *Buffer) {
  ASSERT(Buffer != NULL);
  CONST UINT8 *Bytes = (CONST UINT8 *)Buffer;
  return ReadUnaligned16((CONST UINT16 *)Bytes) | ((UINT32)Bytes[2] << 16);
}

UINT32 EFIAPI WriteUnaligned32(OUT UINT32 *Buffer, IN UINT32 Value) {
  ASSERT(Buffer != NULL);
  UINT8 *Bytes = (UINT8 *)Buffer;
  WriteUnaligned16((UINT16 *)Bytes, (UINT16)Value);
  WriteUnaligned16((UINT16 *)(Bytes + 2), (UINT16)(Value >> 16));
  return Value;
}

UINT64 EFIAPI ReadUnaligned64(IN CONST UINT64 *Buffer) {
  ASSERT(Buffer != NULL);
  CONST UINT8 *Bytes = (CONST UINT8 *)Buffer;
  UINT64 Low = ReadUnaligned32((CONST UINT32 *)Bytes);
  UINT64 High = ReadUnaligned32((CONST UINT32 *)(Bytes + 4));
  return Low | (High << 32);
}

UINT64 EFIAPI WriteUnaligned64(OUT UINT64 *Buffer, IN UINT64 Value) {
  ASSERT(Buffer != NULL);
  UINT8 *Bytes = (UINT8 *)Buffer;
  WriteUnaligned32((UINT32 *)Bytes, (UINT32)Value);
  WriteUnaligned32((UINT32 *)(Bytes + 4), (UINT32)(Value >> 32));
  return Value;
}
