// The boot performance record: written just before a boot image starts,
// into the memory the platform reserved for it, with the counter's
// frequency, the time spent so far and one entry per measured step.
#include "InternalBm.h"

#include <Library/ArmArchTimerLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PeCoffGetEntryPointLib.h>
#include <Library/PerformanceLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Performance.h>

using Zel::HandleBuffer;
using Zel::PoolPtr;

namespace {

// Writes a fixed-layout record of boot timings into reserved memory that a variable points to.
// BmRecordBootPerformance closes the "BDS" gauge, reads the counter, has LocateRecord check the
// address, then turns each finished gauge into an entry behind the header. The entry's name comes
// from the image behind the gauge's handle, or from its token. The header goes in last, because
// its count is known only after the walk.
constexpr UINTN kRecordSize = 16384;
constexpr UINTN kHeaderSize = 1648;
constexpr UINTN kEntrySize = 32;
// (16384 - 1648) / 32 is 460.5, so 460 entries fit and the last 16 bytes stay unused.
constexpr UINTN kMaxEntries = (kRecordSize - kHeaderSize) / kEntrySize;
constexpr UINTN kNameSize = 28;
constexpr UINT32 kPerfSignature = SIGNATURE_32('P', 'e', 'r', 'f');

#pragma pack(push, 1)
// Packed, with its offsets pinned by the asserts below: 8 + 8 + 4 + 1600 + 4 puts CpuFrequencyKhz
// at 1624, and the remaining 24 bytes end the header at 1648. The fields before CpuFrequencyKhz
// are written as zero here.
struct BOOT_PERFORMANCE_HEADER {
  UINT64 BootToOs;
  UINT64 S3Resume;
  UINT32 S3EntryCount;
  UINT8 S3Entries[50 * 32];
  UINT32 Padding;
  UINT64 CpuFrequencyKhz;
  UINT64 BdsRawTicks;
  UINT32 Count;
  UINT32 Signature;
};
// Name holds at most 27 characters and a NUL; Duration is in milliseconds.
struct BOOT_PERFORMANCE_ENTRY {
  CHAR8 Name[kNameSize];
  UINT32 Duration;
};
#pragma pack(pop)
static_assert(sizeof(BOOT_PERFORMANCE_HEADER) == kHeaderSize, "boot performance record layout");
static_assert(OFFSET_OF(BOOT_PERFORMANCE_HEADER, CpuFrequencyKhz) == 1624, "boot performance record layout");
static_assert(sizeof(BOOT_PERFORMANCE_ENTRY) == kEntrySize, "boot performance record layout");

// Whether the whole record fits in reserved memory of the memory map: the
// variable that names it is no proof that the memory is there for it.
BOOLEAN InsideReservedMemory(EFI_PHYSICAL_ADDRESS Address, UINT64 Size) {
  UINTN MapSize = 0;
  UINTN Key = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  // A call with no room is expected to fail with EFI_BUFFER_TOO_SMALL; it reports the map's size
  // and the descriptor size.
  if (gBS->GetMemoryMap(&MapSize, NULL, &Key, &DescriptorSize, &Version) != EFI_BUFFER_TOO_SMALL ||
      DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    return FALSE;
  }
  // Room for the descriptors the allocation itself may add.
  MapSize += 4 * DescriptorSize;
  PoolPtr<UINT8> Map(static_cast<UINT8 *>(AllocatePool(MapSize)));
  if (!Map || EFI_ERROR(gBS->GetMemoryMap(&MapSize, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.Get()), &Key,
                                          &DescriptorSize, &Version))) {
    return FALSE;
  }
  // The step is the firmware's DescriptorSize, which may be larger than the structure declared
  // here.
  for (UINTN Offset = 0; Offset + DescriptorSize <= MapSize; Offset += DescriptorSize) {
    CONST EFI_MEMORY_DESCRIPTOR *Range = reinterpret_cast<CONST EFI_MEMORY_DESCRIPTOR *>(Map.Get() + Offset);
    UINT64 Bytes = Range->NumberOfPages * EFI_PAGE_SIZE;
    // Written with subtractions so that no sum can wrap. In a range of 8 pages (32768 bytes), a
    // record at offset 16384 just fits, while one at 20480 has only 12288 bytes left. The record
    // must fit in a single descriptor; neighbouring ranges are not joined.
    if (Range->Type == EfiReservedMemoryType && Address >= Range->PhysicalStart &&
        Address - Range->PhysicalStart <= Bytes && Size <= Bytes - (Address - Range->PhysicalStart)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The record's address from "PerfDataMemAddr", read in full and checked at
// every boot (the platform may move it between boots); 0 when unusable.
EFI_PHYSICAL_ADDRESS LocateRecord(VOID) {
  UINT64 Address = 0;
  UINTN Size = sizeof(Address);
  // The value must be exactly eight bytes, and the upper bound keeps the record's end from
  // wrapping. The memory map is fetched only once these cheaper tests pass.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"PerfDataMemAddr"), &gPerformanceProtocolGuid, NULL, &Size,
                                 &Address)) ||
      Size != sizeof(Address) || Address == 0 || Address > MAX_ADDRESS - kRecordSize ||
      !InsideReservedMemory(Address, kRecordSize)) {
    return 0;
  }
  return Address;
}

// Compares the pointer without following it, since a gauge's handle may be any value; only one
// found in the list is used as a handle.
BOOLEAN IsSystemHandle(CONST VOID *Handle, CONST HandleBuffer &All) {
  for (EFI_HANDLE Each : All) {
    if (Each == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// Takes what lies between the last backslash and the last dot after it: "X64\Foo.Bar.efi" gives
// "Foo.Bar". Dots in directory names don't count, and without a dot the whole last part is kept. A
// NULL file name gives a single blank, for which NameSize must be at least 2.
VOID BmShortImageName(CONST CHAR8 *FileName, CHAR8 *Name, UINTN NameSize) {
  if (FileName == NULL) {
    AsciiStrCpyS(Name, NameSize, " ");
    return;
  }
  CONST CHAR8 *Start = FileName;
  CONST CHAR8 *End = NULL;
  for (CONST CHAR8 *Char = FileName; *Char != 0; Char++) {
    if (*Char == '\\') {
      Start = Char + 1;
    }
  }
  for (CONST CHAR8 *Char = Start; *Char != 0; Char++) {
    if (*Char == '.') {
      End = Char;
    }
  }
  if (End == NULL) {
    End = Start + AsciiStrLen(Start);
  }
  UINTN Length = static_cast<UINTN>(End - Start);
  // With NameSize 28, a 30-character name is cut to 27 and the NUL goes to index 27.
  if (Length > NameSize - 1) {
    Length = NameSize - 1;
  }
  CopyMem(Name, Start, Length);
  Name[Length] = 0;
}

VOID BmImageNameOfHandle(EFI_HANDLE Handle, CHAR8 *Name, UINTN NameSize) {
  // Set first, so that each early return below leaves a blank name.
  AsciiStrCpyS(Name, NameSize, " ");
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    // A handle without a loaded image may be one a driver put its binding on; the binding's
    // ImageHandle then leads to the image.
    EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDriverBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding))) ||
        EFI_ERROR(gBS->HandleProtocol(Binding->ImageHandle, &gEfiLoadedImageProtocolGuid,
                                      reinterpret_cast<VOID **>(&Loaded)))) {
      return;
    }
  }
  if (Loaded->ImageBase == NULL || Loaded->ImageSize > MAX_UINTN) {
    return;
  }
  BmShortImageName(PeCoffGetDebugFileName(Loaded->ImageBase, static_cast<UINTN>(Loaded->ImageSize)), Name, NameSize);
}

VOID EFIAPI BmRecordBootPerformance(IN EFI_EVENT Event, IN VOID *Context) {
  // Must come before the walk over the gauges, which skips those without an end stamp.
  PerfEndGauge(NULL, "BDS", NULL, 0);
  UINT64 Now = TimerGetPerformanceCounter();
  UINT64 Start = 0;
  UINT64 End = 0;
  UINT64 Frequency = TimerGetPerformanceCounterProperties(&Start, &End);
  UINT64 FrequencyKhz = Frequency / 1000;
  // The counter may run downwards, in which case elapsed ticks are the earlier value minus the
  // later: from 1000 to 400 is 600.
  BOOLEAN CountsUp = End >= Start;

  BOOT_PERFORMANCE_HEADER Header;
  ZeroMem(&Header, sizeof(Header));
  Header.CpuFrequencyKhz = FrequencyKhz;
  Header.BdsRawTicks = CountsUp ? Now - Start : Start - Now;
  EFI_PHYSICAL_ADDRESS Address = LocateRecord();
  if (Address == 0) {
    return;
  }
  HandleBuffer All;
  if (EFI_ERROR(All.Locate(AllHandles, NULL))) {
    return;
  }
  UINT8 *Record = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Address));
  UINTN Key = 0;
  CONST VOID *Handle = NULL;
  CONST CHAR8 *Token = NULL;
  CONST CHAR8 *Module = NULL;
  UINT64 StartStamp = 0;
  UINT64 EndStamp = 0;
  // A counter slower than 1 kHz gives no milliseconds to count in.
  while (FrequencyKhz != 0 && Header.Count < kMaxEntries &&
         (Key = PerfGetGauge(Key, &Handle, &Token, &Module, &StartStamp, &EndStamp)) != 0) {
    if (EndStamp == 0) {
      continue;
    }
    // A stamp of 1 is replaced by the counter's start value before the subtraction.
    StartStamp = StartStamp == 1 ? Start : StartStamp;
    EndStamp = EndStamp == 1 ? Start : EndStamp;
    UINT64 Ticks = CountsUp ? EndStamp - StartStamp : StartStamp - EndStamp;
    // Ticks divided by kHz are milliseconds, rounded down. At 24000 kHz, 48000 ticks give 2, while
    // 23999 give 0 and the gauge is dropped.
    UINT32 Duration = static_cast<UINT32>(DivU64x64Remainder(Ticks, FrequencyKhz, NULL));
    if (Duration == 0) {
      continue;
    }
    BOOT_PERFORMANCE_ENTRY Entry;
    ZeroMem(&Entry, sizeof(Entry));
    // With neither a known handle nor a token, the name stays empty from the ZeroMem above.
    if (IsSystemHandle(Handle, All)) {
      BmImageNameOfHandle(const_cast<EFI_HANDLE>(Handle), Entry.Name, sizeof(Entry.Name));
    } else if (Token != NULL) {
      AsciiStrnCpyS(Entry.Name, sizeof(Entry.Name), Token, sizeof(Entry.Name) - 1);
    }
    Entry.Duration = Duration;
    // Placed by the count of entries written, not of gauges seen, so skipped gauges leave no
    // holes.
    CopyMem(Record + kHeaderSize + Header.Count * kEntrySize, &Entry, sizeof(Entry));
    Header.Count++;
  }
  // Also reached with no entries, for instance when the frequency is below 1 kHz; the record then
  // has a count of 0.
  Header.Signature = kPerfSignature;
  CopyMem(Record, &Header, sizeof(Header));
}
