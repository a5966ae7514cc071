// Unwrapping host image files: the PE32+ headers, then the ELF section.
#include <HostPkg/HostImageFile.h>

#include <cstdio>
#include <cstring>

namespace Host {

namespace {

constexpr UINT16 kMachineX64 = 0x8664;
constexpr UINT16 kMachineAArch64 = 0xAA64;
constexpr UINT16 kPe32PlusMagic = 0x20B;
constexpr UINT32 kPeSignatureOffsetField = 0x3C;
constexpr UINTN kCoffHeaderSize = 20;
constexpr UINTN kSectionHeaderSize = 40;
constexpr UINTN kSubsystemOffset = 68;  // in the PE32+ optional header

// Comparing Size with the bytes left, instead of adding it to Offset, keeps a huge value from
// wrapping round. In a 100-byte file, Offset 90 with Size 20 fails because only 10 bytes are left.
bool InBounds(const std::vector<UINT8> &Bytes, UINT64 Offset, UINT64 Size) {
  return Offset <= Bytes.size() && Size <= Bytes.size() - Offset;
}

// Copies byte-wise because header fields may sit at unaligned offsets. It does no bounds check
// itself, so the caller must have proved the range first.
template <typename T>
T Read(const std::vector<UINT8> &Bytes, UINTN Offset) {
  T Value;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(Value));
  return Value;
}

EFI_STATUS NotAHostImage(std::string *Problem, const char *Why) {
  *Problem = std::string("is not a host image file (") + Why + ")";
  return EFI_LOAD_ERROR;
}

const char *MachineName(UINT16 Machine) {
  switch (Machine) {
    case kMachineAArch64:
      return "AArch64";
    case 0x014C:
      return "IA32";
    case 0x01C2:
      return "ARM";
    case 0x5064:
      return "RISC-V 64";
    default:
      return "foreign";
  }
}

}  // namespace

EFI_STATUS ReadHostImageFile(const std::vector<UINT8> &File, HostImageFile *Image, std::string *Problem) {
  // The 0x40-byte minimum also makes the four-byte offset field at 0x3C readable.
  if (File.size() < 0x40 || File[0] != 'M' || File[1] != 'Z') {
    return NotAHostImage(Problem, "no DOS header");
  }
  const UINT32 Pe = Read<UINT32>(File, kPeSignatureOffsetField);
  // This covers the signature and the COFF header together, so the reads at Pe + 4, Pe + 6 and Pe
  // + 20 below need no checks of their own.
  if (!InBounds(File, Pe, 4 + kCoffHeaderSize) || std::memcmp(&File[Pe], "PE\0\0", 4) != 0) {
    return NotAHostImage(Problem, "no PE signature");
  }
  const UINT16 Machine = Read<UINT16>(File, Pe + 4);
  const UINT16 SectionCount = Read<UINT16>(File, Pe + 6);
  const UINT16 OptionalSize = Read<UINT16>(File, Pe + 20);
  const UINTN Optional = Pe + 4 + kCoffHeaderSize;
  // At least 70 bytes are required, so that the two-byte subsystem at offset 68 can be read later
  // without another check.
  if (!InBounds(File, Optional, OptionalSize) || OptionalSize < kSubsystemOffset + 2) {
    return NotAHostImage(Problem, "optional header truncated");
  }
  const bool Plus = Read<UINT16>(File, Optional) == kPe32PlusMagic;
  // The machine is judged before the PE32+ magic, so a 32-bit image for another machine is
  // reported as foreign and unsupported, not as a damaged file.
  if (Machine != kMachineX64) {
    char Text[128];
    std::snprintf(Text, sizeof(Text), "is a %s image for %s (machine 0x%04X); this machine runs host images (x64) only",
                  Plus ? "PE32+" : "PE", MachineName(Machine), Machine);
    *Problem = Text;
    return EFI_UNSUPPORTED;
  }
  if (!Plus) {
    return NotAHostImage(Problem, "not PE32+");
  }
  const UINTN Table = Optional + OptionalSize;
  if (!InBounds(File, Table, static_cast<UINT64>(SectionCount) * kSectionHeaderSize)) {
    return NotAHostImage(Problem, "section table truncated");
  }
  for (UINT16 Index = 0; Index < SectionCount; Index++) {
    const UINTN Header = Table + Index * kSectionHeaderSize;
    char SectionName[8];
    std::memcpy(SectionName, &File[Header], sizeof(SectionName));
    // All eight bytes are compared, padding included, so a name that merely starts with ".elf"
    // does not match.
    if (std::memcmp(SectionName, ".elf\0\0\0\0", sizeof(SectionName)) != 0) {
      continue;
    }
    // Offset 8 holds the section's virtual size, which leaves out the padding counted in the raw
    // size at offset 16.
    const UINT32 Size = Read<UINT32>(File, Header + 8);
    const UINT32 Offset = Read<UINT32>(File, Header + 20);
    if (!InBounds(File, Offset, Size)) {
      return NotAHostImage(Problem, "the .elf section passes the end of the file");
    }
    // The first .elf section wins. Image is written only here, so a failed call leaves it
    // untouched.
    Image->Elf.assign(File.begin() + Offset, File.begin() + Offset + Size);
    Image->Subsystem = Read<UINT16>(File, Optional + kSubsystemOffset);
    return EFI_SUCCESS;
  }
  return NotAHostImage(Problem, "no .elf section");
}

}  // namespace Host
