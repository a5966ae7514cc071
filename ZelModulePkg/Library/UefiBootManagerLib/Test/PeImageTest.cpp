// The PE header check of boot files: sizes, magic numbers, machine and
// subsystem, on headers built byte by byte.
#include "../InternalBm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

#if defined(ZEL_AARCH64)
// Machine type of the processor the tests are built for, and so the one an image must normally
// carry to pass.
constexpr UINT16 kOwnMachine = 0xAA64;
#else
constexpr UINT16 kOwnMachine = 0x8664;
#endif

// Stores the low byte first, as PE headers do. The vector must already reach At + 1; nothing here
// extends it.
void Put16(std::vector<UINT8> &Bytes, size_t At, UINT16 Value) {
  Bytes[At] = UINT8(Value);
  Bytes[At + 1] = UINT8(Value >> 8);
}

void Put32(std::vector<UINT8> &Bytes, size_t At, UINT32 Value) {
  Put16(Bytes, At, UINT16(Value));
  Put16(Bytes, At + 2, UINT16(Value >> 16));
}

std::vector<UINT8> Image(UINT16 Subsystem, UINT16 Machine = kOwnMachine, UINT32 Lfanew = 0x80, size_t Size = 0x200) {
  std::vector<UINT8> Bytes(Size);
  Put16(Bytes, 0, 0x5A4D);
  Put32(Bytes, 0x3C, Lfanew);
  // Headers that do not fit are left out, so the buffer is never overrun. The sum is made in
  // size_t: in 32 bits, 0xFFFFFF00 + 264 would wrap to 8 and seem to fit.
  if (size_t(Lfanew) + 264 <= Size) {
    Put32(Bytes, Lfanew, 0x00004550);
    Put16(Bytes, Lfanew + 4, Machine);
    Put16(Bytes, Lfanew + 24, 0x20B);
    Put16(Bytes, Lfanew + 24 + 68, Subsystem);
  }
  return Bytes;
}

}  // namespace

TEST(PeImageCheck, AcceptsOnlyImagesFitForTheOptionType) {
  struct Case {
    const char *What;
    std::vector<UINT8> Bytes;
    EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type;
    bool Valid;
  };
  std::vector<UINT8> BadMz = Image(10);
  BadMz[0] = 'X';
  std::vector<UINT8> BadMagic = Image(10);
  Put16(BadMagic, 0x80 + 24, 0x30B);
  std::vector<UINT8> Pe32 = Image(10);
  std::vector<UINT8> Short = Image(10);
  // One byte less than the 64-byte DOS header, whose last field is e_lfanew at 0x3C.
  Short.resize(63);
  // Changing the magic alone is enough, because Subsystem lies at offset 68 in PE32 and PE32+
  // alike.
  Put16(Pe32, 0x80 + 24, 0x10B);
  // The boundary pair: 0x200 - 263 is 249, and 249 + 264 is 513, one byte past the 512 of the
  // image; 248 + 264 ends exactly there.
  const Case Cases[] = {
      {"application for a boot option", Image(10), LoadOptionTypeBoot, true},
      {"application for recovery", Image(10), LoadOptionTypePlatformRecovery, true},
      {"driver for a boot option", Image(11), LoadOptionTypeBoot, false},
      {"boot-service driver for a driver option", Image(11), LoadOptionTypeDriver, true},
      {"runtime driver for a driver option", Image(12), LoadOptionTypeDriver, true},
      {"application for a driver option", Image(10), LoadOptionTypeDriver, false},
      {"byte code", Image(10, 0x0EBC), LoadOptionTypeBoot, true},
      {"another machine", Image(10, 0x014C), LoadOptionTypeBoot, false},
      {"63 bytes", Short, LoadOptionTypeBoot, false},
      {"headers past the end", Image(10, kOwnMachine, 0x200 - 263), LoadOptionTypeBoot, false},
      {"headers end at the end", Image(10, kOwnMachine, 0x200 - 264), LoadOptionTypeBoot, true},
      {"e_lfanew wraps 32 bits", Image(10, kOwnMachine, 0xFFFFFF00), LoadOptionTypeBoot, false},
      {"no MZ", BadMz, LoadOptionTypeBoot, false},
      {"unknown optional header", BadMagic, LoadOptionTypeBoot, false},
      {"PE32 optional header", Pe32, LoadOptionTypeBoot, true},
      {"unknown type", Image(10), LoadOptionTypeMax, false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(BmIsImageValidForOptionType(C.Type, C.Bytes.data(), C.Bytes.size()), C.Valid) << C.What;
  }
  EXPECT_FALSE(BmIsImageValidForOptionType(LoadOptionTypeBoot, nullptr, 0x200));
}
