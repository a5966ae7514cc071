// Whether a file read for a load option is a PE image fit for the option's
// type (PE/COFF headers, little-endian).
#include "InternalBm.h"

#include <Library/BaseLib.h>

namespace {

constexpr UINTN kDosHeaderSize = 64;
constexpr UINTN kDosLfanewOffset = 0x3C;
constexpr UINT16 kDosMagic = 0x5A4D;         // "MZ"
constexpr UINT32 kPeSignature = 0x00004550;  // "PE\0\0"
// From the PE signature: the file header's machine, the optional header's
// magic and subsystem.
constexpr UINTN kMachineOffset = 4;
constexpr UINTN kOptionalMagicOffset = 24;
constexpr UINTN kSubsystemOffset = 24 + 68;
// The signature, the file header and a PE32+ optional header up to its data
// directories must lie inside the file.
constexpr UINT64 kPeHeadersSize = 264;
constexpr UINT16 kPe32Magic = 0x10B;
constexpr UINT16 kPe32PlusMagic = 0x20B;
constexpr UINT16 kMachineEbc = 0x0EBC;
// The machine this build's images are made for.
#if defined(ZEL_AARCH64)
constexpr UINT16 kMachineOwn = 0xAA64;
#else
constexpr UINT16 kMachineOwn = 0x8664;
#endif
constexpr UINT16 kSubsystemApplication = 10;
constexpr UINT16 kSubsystemBootServiceDriver = 11;
constexpr UINT16 kSubsystemRuntimeDriver = 12;

UINT16 Read16(CONST UINT8 *Bytes, UINT64 Offset) {
  return ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + Offset));
}

}  // namespace

BOOLEAN BmIsImageValidForOptionType(EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, CONST VOID *FileBuffer, UINTN FileSize) {
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(FileBuffer);
  if (Bytes == NULL || FileSize < kDosHeaderSize) {
    return FALSE;
  }
  // Sixty-four-bit sums: a huge e_lfanew cannot wrap below the file size.
  UINT64 PeOffset = ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + kDosLfanewOffset));
  if (PeOffset >= FileSize || PeOffset + kPeHeadersSize > FileSize || Read16(Bytes, 0) != kDosMagic) {
    return FALSE;
  }
  if (ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + PeOffset)) != kPeSignature) {
    return FALSE;
  }
  UINT16 Magic = Read16(Bytes, PeOffset + kOptionalMagicOffset);
  UINT16 Machine = Read16(Bytes, PeOffset + kMachineOffset);
  if ((Magic != kPe32Magic && Magic != kPe32PlusMagic) || (Machine != kMachineOwn && Machine != kMachineEbc)) {
    return FALSE;
  }
  UINT16 Subsystem = Read16(Bytes, PeOffset + kSubsystemOffset);
  switch (Type) {
    case LoadOptionTypeDriver:
      return Subsystem == kSubsystemBootServiceDriver || Subsystem == kSubsystemRuntimeDriver;
    case LoadOptionTypeSysPrep:
    case LoadOptionTypeBoot:
    case LoadOptionTypePlatformRecovery:
      return Subsystem == kSubsystemApplication;
    default:
      return FALSE;
  }
}
