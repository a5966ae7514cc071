// memmap: the memory map the boot services keep, one line per descriptor,
// then the pages and bytes per memory type and the total memory.
#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kMemMapOptions[] = {
    {u"-sfo", OptionFlag},
    {NULL, OptionKindEnd},
};

// The types the command knows, by value: their names and whether their
// pages are memory the machine has to use. Other types are left out.
struct MEMORY_TYPE_ROW {
  // Name goes into the plain listing and SfoName into the -sfo lines.
  CONST CHAR16 *Name;
  CONST CHAR16 *SfoName;
  // TRUE adds the type's pages to the grand total besides its own count. With 10 pages of
  // Available and 4 of MMIO, the total is 10.
  BOOLEAN InTotal;
};
// A row's position is its EFI_MEMORY_TYPE value: Available is row 7, the value of
// EfiConventionalMemory. A row inserted in the middle would mislabel all that follow, so a further
// type goes at the end, in value order.
constexpr MEMORY_TYPE_ROW kMemoryTypes[] = {
    {u"Reserved", u"Reserved", FALSE},
    {u"LoaderCode", u"LoaderCode", TRUE},
    {u"LoaderData", u"LoaderData", TRUE},
    {u"BS_Code", u"BootServiceCode", TRUE},
    {u"BS_Data", u"BootServiceData", TRUE},
    {u"RT_Code", u"RuntimeCode", TRUE},
    {u"RT_Data", u"RuntimeData", TRUE},
    {u"Available", u"Available", TRUE},
    {u"Unusable", u"UnusableMemory", FALSE},
    {u"ACPI_Recl", u"ACPIReclaimMemory", TRUE},
    {u"ACPI_NVS", u"ACPIMemoryNVS", TRUE},
    {u"MMIO", u"MemoryMappedIO", FALSE},
    {u"MMIO_Port", u"MemoryMappedIOPortSpace", FALSE},
    {u"PalCode", u"PalCode", TRUE},
    {u"Persistent", u"Persistent", TRUE},
};
// Bounds both the table and the Pages arrays, so a new row enlarges the two together.
constexpr UINTN kTypeCount = sizeof(kMemoryTypes) / sizeof(kMemoryTypes[0]);

// Both sizes are in bytes. Records lie DescriptorSize apart, which may exceed
// sizeof(EFI_MEMORY_DESCRIPTOR), so Buffer must not be indexed as an array of that type.
struct MEMORY_MAP {
  Zel::PoolPtr<UINT8> Buffer;
  UINTN Size = 0;
  UINTN DescriptorSize = 0;
};

// The map as GetMemoryMap gives it. A descriptor size below the record
// would make every read past the first run over the next record.
EFI_STATUS ReadMemoryMap(MEMORY_MAP &Map) {
  UINTN Key = 0;
  UINT32 Version = 0;
  // With size 0 and no buffer this call is expected to answer EFI_BUFFER_TOO_SMALL and to leave
  // the needed size in Map.Size.
  EFI_STATUS Status = gBS->GetMemoryMap(&Map.Size, NULL, &Key, &Map.DescriptorSize, &Version);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    // Room for the descriptors the allocation itself may add.
    Map.Size += 1024;
    Map.Buffer.Reset(static_cast<UINT8 *>(AllocateZeroPool(Map.Size)));
    // On success Map.Size becomes the bytes in use, not the bytes allocated. There is no further
    // attempt: a map that outgrew the extra room returns its error to the caller.
    Status = !Map.Buffer ? EFI_OUT_OF_RESOURCES
                         : gBS->GetMemoryMap(&Map.Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.Buffer.Get()),
                                             &Key, &Map.DescriptorSize, &Version);
  }
  // The missing buffer is tested as well because a first call that succeeded outright would have
  // allocated none.
  if (!EFI_ERROR(Status) && (!Map.Buffer || Map.DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR))) {
    Status = EFI_UNSUPPORTED;
  }
  return Status;
}

// Prints one line per known descriptor and counts its pages.
VOID ListDescriptors(CONST MEMORY_MAP &Map, BOOLEAN Sfo, UINT64 (&Pages)[kTypeCount], UINT64 &TotalPages) {
  // The first test keeps the subtraction from wrapping, the second drops an incomplete record at
  // the end. With Size 100 and DescriptorSize 48, offsets 0 and 48 are read, and at 96 only 4
  // bytes remain, so the loop ends.
  for (UINTN Offset = 0; Offset < Map.Size && Map.Size - Offset >= Map.DescriptorSize; Offset += Map.DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Descriptor;
    // Copies only the part of the record that the structure describes; the loop's step passes over
    // the rest.
    CopyMem(&Descriptor, Map.Buffer.Get() + Offset, sizeof(Descriptor));
    // Type indexes both kMemoryTypes and Pages below, so larger values, such as those reserved for
    // firmware vendors, must not get past this point.
    if (Descriptor.Type >= kTypeCount) {
      continue;
    }
    CONST MEMORY_TYPE_ROW &Row = kMemoryTypes[Descriptor.Type];
    // The end is inclusive: 2 pages from 0x100000 end at 0x101FFF.
    CONST UINT64 End = Descriptor.PhysicalStart + MultU64x64(Descriptor.NumberOfPages, EFI_PAGE_SIZE) - 1;
    ShellPrintHiiString(-1, -1, NULL, Sfo ? STR_MEMMAP_LIST_ITEM_SFO : STR_MEMMAP_LIST_ITEM, gShellDebug1HiiHandle,
                        Sfo ? Row.SfoName : Row.Name, Descriptor.PhysicalStart, End, Descriptor.NumberOfPages,
                        Descriptor.Attribute);
    // Counted whatever InTotal says, so the summary can show reserved and MMIO pages that the
    // total leaves out.
    Pages[Descriptor.Type] += Descriptor.NumberOfPages;
    if (Row.InTotal) {
      TotalPages += Descriptor.NumberOfPages;
    }
  }
}

// A UEFI page is 4096 bytes whatever the processor's own page size, so 256 pages give 1 MB.
UINT64 BytesOf(UINT64 Pages) {
  return MultU64x64(Pages, EFI_PAGE_SIZE);
}

// Works from the counts alone, so ListDescriptors has to have run over the whole map first. The
// -sfo form gives bytes only, the plain form pages and bytes for each type it shows.
VOID PrintSummary(BOOLEAN Sfo, CONST UINT64 (&Pages)[kTypeCount], UINT64 TotalPages) {
  CONST UINT64 Total = BytesOf(TotalPages);
  if (Sfo) {
    // The string takes its values by position, so this order and the string resource have to
    // change together.
    ShellPrintHiiString(
        -1, -1, NULL, STR_MEMMAP_LIST_SUMM_SFO, gShellDebug1HiiHandle, Total, BytesOf(Pages[EfiReservedMemoryType]),
        BytesOf(Pages[EfiBootServicesCode]), BytesOf(Pages[EfiBootServicesData]),
        BytesOf(Pages[EfiRuntimeServicesCode]), BytesOf(Pages[EfiRuntimeServicesData]), BytesOf(Pages[EfiLoaderCode]),
        BytesOf(Pages[EfiLoaderData]), BytesOf(Pages[EfiConventionalMemory]), BytesOf(Pages[EfiMemoryMappedIO]),
        BytesOf(Pages[EfiMemoryMappedIOPortSpace]), BytesOf(Pages[EfiUnusableMemory]),
        BytesOf(Pages[EfiACPIReclaimMemory]), BytesOf(Pages[EfiACPIMemoryNVS]), BytesOf(Pages[EfiPalCode]),
        BytesOf(Pages[EfiPersistentMemory]));
    return;
  }
  // The summary's order, which is not the types' own.
  constexpr EFI_MEMORY_TYPE kOrder[] = {EfiReservedMemoryType,
                                        EfiLoaderCode,
                                        EfiLoaderData,
                                        EfiBootServicesCode,
                                        EfiBootServicesData,
                                        EfiRuntimeServicesCode,
                                        EfiRuntimeServicesData,
                                        EfiACPIReclaimMemory,
                                        EfiACPIMemoryNVS,
                                        EfiMemoryMappedIO,
                                        EfiMemoryMappedIOPortSpace,
                                        EfiPalCode,
                                        EfiConventionalMemory,
                                        EfiPersistentMemory};
  // Two slots for each of the 14 types: pages at the even index, bytes right after.
  // EfiConventionalMemory is entry 12 of kOrder and so fills Values[24] and Values[25].
  UINT64 Values[2 * (sizeof(kOrder) / sizeof(kOrder[0]))];
  for (UINTN Index = 0; Index < sizeof(kOrder) / sizeof(kOrder[0]); Index++) {
    Values[2 * Index] = Pages[kOrder[Index]];
    Values[2 * Index + 1] = BytesOf(Pages[kOrder[Index]]);
  }
  // The values are spelled out because a variable argument list cannot take an array. A type added
  // to kOrder needs two more arguments here and two more places in the string. The total in MB is
  // rounded down.
  ShellPrintHiiString(-1, -1, NULL, STR_MEMMAP_LIST_SUMM, gShellDebug1HiiHandle, Values[0], Values[1], Values[2],
                      Values[3], Values[4], Values[5], Values[6], Values[7], Values[8], Values[9], Values[10],
                      Values[11], Values[12], Values[13], Values[14], Values[15], Values[16], Values[17], Values[18],
                      Values[19], Values[20], Values[21], Values[22], Values[23], Values[24], Values[25], Values[26],
                      Values[27], DivU64x32(Total, SIZE_1MB), Total);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunMemMap(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"memmap", kMemMapOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  MEMORY_MAP Map;
  // The command name counts as one positional, so more than 1 means an argument that memmap does
  // not take.
  if (ShellParamCountPositional(Package) > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellDebug1HiiHandle, u"memmap");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(ReadMemoryMap(Map))) {
    ShellPrintHiiString(-1, -1, NULL, STR_MEMMAP_GET_FAILED, gShellDebug1HiiHandle, u"memmap");
    ShellStatus = SHELL_ACCESS_DENIED;
  } else {
    CONST BOOLEAN Sfo = ShellParamHasFlag(Package, u"-sfo");
    // Headers wait until the map has been read, so a failed read prints its message alone.
    if (Sfo) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_SFO_HEADER, gShellDebug1HiiHandle, u"memmap");
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_MEMMAP_LIST, gShellDebug1HiiHandle);
    }
    // Has to start at zero, since ListDescriptors only adds to the counts.
    UINT64 Pages[kTypeCount] = {};
    UINT64 TotalPages = 0;
    ListDescriptors(Map, Sfo, Pages, TotalPages);
    PrintSummary(Sfo, Pages, TotalPages);
  }
  // All three branches meet here instead of returning early, so the package is freed once on each
  // path.
  ShellParamFreePackage(Package);
  return ShellStatus;
}
