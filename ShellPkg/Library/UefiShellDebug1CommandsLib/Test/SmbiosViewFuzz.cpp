// smbiosview's walk, field printer and event-log reader on arbitrary
// tables: the input's first two bytes give the structure table's length,
// the next two its version, the table follows and the rest is the log
// area that every memory-mapped type-15 structure is pointed at. Every
// structure the walk accepts lies inside the table with its double NUL,
// every string lies inside its structure, and printing reads nothing else.
#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C++" {
#include "../SmbiosView/SmbiosView.h"
}

namespace {

// A copy of the log area in machine pages below 4 GiB, where a 32-bit
// address reaches it; released when it goes.
struct LowCopy {
  EFI_PHYSICAL_ADDRESS Base = 0xFFFFFFFF;
  UINTN Pages = 0;
  UINT8 *Bytes = nullptr;
  LowCopy(const uint8_t *Data, size_t Size) {
    Pages = (Size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE + 1;
    Host::FuzzCheck(gBS->AllocatePages(AllocateMaxAddress, EfiRuntimeServicesData, Pages, &Base) == EFI_SUCCESS);
    // At the end of the pages, so that reading past the copy leaves them.
    Bytes = reinterpret_cast<UINT8 *>(static_cast<uintptr_t>(Base)) + Pages * EFI_PAGE_SIZE - Size;
    std::memcpy(Bytes, Data, Size);
  }
  ~LowCopy() { gBS->FreePages(Base, Pages); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ShellFuzz::SetUpShellCoreOnce();
  if (Size < 4) {
    return 0;
  }
  const size_t TableSize = std::min<size_t>(Data[0] | Data[1] << 8, Size - 4);
  const size_t AreaSize = Size - 4 - TableSize;
  // The table exactly as large as the input says, so a read past it is seen.
  std::vector<UINT8> Table(Data + 4, Data + 4 + TableSize);
  LowCopy Area(Data + 4 + TableSize, AreaSize);
  const SMBIOS_TABLE_VIEW View = {Table.data(), Table.data() + TableSize, Data[2], Data[3]};
  for (CONST UINT8 *At = View.Start;;) {
    SMBIOS_STRUCTURE_VIEW S;
    if (SmbiosStructureAt(View, At, &S) != SmbiosWalk::Found) {
      break;
    }
    Host::FuzzCheck(S.Bytes == At && S.Length() >= 4 && S.WholeSize >= S.Length() + 2u);
    Host::FuzzCheck(At + S.WholeSize <= View.End);
    Host::FuzzCheck(At[S.WholeSize - 1] == 0 && At[S.WholeSize - 2] == 0);
    for (unsigned Number = 1; Number < 256; Number++) {
      CONST CHAR8 *Text = SmbiosStringByNumber(S, static_cast<UINT8>(Number));
      if (Text == nullptr) {
        break;
      }
      const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Text);
      Host::FuzzCheck(Bytes >= At + S.Length() && Bytes + std::strlen(Text) < At + S.WholeSize);
    }
    // The log area is the memory the machine has for it.
    if (S.Type() == 15 && S.Has(0x14, 1)) {
      UINT8 *Fields = const_cast<UINT8 *>(At);
      const UINT32 Address = static_cast<UINT32>(reinterpret_cast<uintptr_t>(Area.Bytes));
      std::memcpy(Fields + 0x10, &Address, 4);
      const UINT16 Length = static_cast<UINT16>(std::min<size_t>(S.U16(0x04), AreaSize));
      std::memcpy(Fields + 0x04, &Length, 2);
    }
    SmbiosPrintStructureFields(View, S, SHOW_ALL);
    SmbiosPrintStructureFields(View, S, SHOW_NORMAL);
    At += S.WholeSize;
  }
  return 0;
}
