// dblk: dumps blocks of a block device named by its mapping.
#include <Protocol/BlockIo.h>

#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// The table holds nothing but its end row, so dblk takes positional arguments and no flags.
constexpr SHELL_OPTION_ROW kDblkOptions[] = {
    {NULL, OptionKindEnd},
};

// More blocks than this are cut to it.
constexpr UINT64 kMostBlocks = 0x10;

// Reads BlockCount blocks from Lba of the block device DevicePath leads to
// and dumps them. A device with no block I/O gives SHELL_NOT_FOUND, silently.
SHELL_STATUS DblkDisplayBlocks(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINT64 Lba, IN UINT8 BlockCount) {
  // LocateDevicePath moves the pointer it is given on to the unmatched rest of the path, so it
  // gets a local copy and the caller's pointer stays put. The cast drops only the const; the path
  // itself is not written here.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    return SHELL_NOT_FOUND;
  }
  Zel::OpenedProtocol<EFI_BLOCK_IO_PROTOCOL> BlockIo;
  if (EFI_ERROR(BlockIo.Open(Handle, &gEfiBlockIoProtocolGuid, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return SHELL_NOT_FOUND;
  }
  CONST UINT32 BlockSize = BlockIo->Media->BlockSize;
  // The widening comes before the multiplication, so the product is formed in UINTN. 16 blocks of
  // 512 bytes give 8192. The result is a whole number of blocks, as ReadBlocks demands.
  CONST UINTN BufferSize = static_cast<UINTN>(BlockSize) * BlockCount;
  // Without a buffer there is nothing to read into.
  if (BufferSize == 0) {
    ShellPrintFormat(-1, -1, u"  BlockSize: 0x%08x, BlockCount: 0x%08x\r\n", BlockSize, BlockCount);
    return SHELL_OUT_OF_RESOURCES;
  }
  Zel::PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocateZeroPool(BufferSize)));
  if (!Buffer) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, u"dblk");
    return SHELL_OUT_OF_RESOURCES;
  }
  // The media ID is taken at the time of the read; if the medium changes in between, ReadBlocks
  // fails and nothing is dumped.
  if (EFI_ERROR(BlockIo->ReadBlocks(BlockIo.Get(), BlockIo->Media->MediaId, Lba, BufferSize, Buffer.Get()))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_READ_FAIL, gShellDebug1HiiHandle, u"dblk", u"BlockIo");
    return SHELL_DEVICE_ERROR;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DBLK_HEADER, gShellDebug1HiiHandle, Lba, BufferSize,
                      static_cast<UINT32>(reinterpret_cast<UINTN>(BlockIo.Get())));
  // The dump's offsets start at 0 whatever Lba is, so they count from the first block read and not
  // from the start of the device.
  ShellCommandPrintHexDump(2, 0, BufferSize, Buffer.Get());
  return SHELL_SUCCESS;
}

SHELL_STATUS DumpMapped(CONST LIST_ENTRY *Package) {
  // The command name is positional 0 and is counted too: 2 means a device alone, 4 means a device,
  // an LBA and a block count.
  CONST UINTN Count = ShellParamCountPositional(Package);
  if (Count > 4 || Count < 2) {
    ShellPrintHiiString(-1, -1, NULL, Count > 4 ? STR_GEN_TOO_MANY : STR_GEN_TOO_FEW, gShellDebug1HiiHandle, u"dblk");
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *Device = ShellParamGetPositional(Package, 1);
  CONST CHAR16 *LbaText = ShellParamGetPositional(Package, 2);
  CONST CHAR16 *CountText = ShellParamGetPositional(Package, 3);
  // A failure is only noted at first, so that a bad LBA does not hide a bad count; both are parsed
  // before the early return.
  SHELL_STATUS Result = SHELL_SUCCESS;
  UINT64 Lba = 0;
  if (LbaText != NULL && !Debug1HexArgument(u"dblk", LbaText, TRUE, &Lba)) {
    Result = SHELL_INVALID_PARAMETER;
  }
  UINT64 Blocks = 1;
  if (CountText != NULL) {
    if (!Debug1HexArgument(u"dblk", CountText, TRUE, &Blocks)) {
      Result = SHELL_INVALID_PARAMETER;
    } else if (Blocks == 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, u"dblk", CountText);
      Result = SHELL_INVALID_PARAMETER;
    } else if (Blocks > kMostBlocks) {
      // A count of 0x20 becomes 0x10 without a message. The cap also makes the later cast to UINT8
      // lossless.
      Blocks = kMostBlocks;
    }
  }
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  CONST EFI_DEVICE_PATH_PROTOCOL *Path = gShellProtocol->GetDevicePathFromMap(Device);
  if (Path == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, u"dblk", Device);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Probe = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Ignored = NULL;
  // The same lookup is made again in DblkDisplayBlocks, which fails without a message; this probe
  // is what tells the user that the device has no block I/O. It uses its own copy of the path
  // pointer because the call moves it.
  if (gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Probe, &Ignored) == EFI_NOT_FOUND) {
    ShellPrintHiiString(-1, -1, NULL, STR_DBLK_NO_BLOCK_IO, gShellDebug1HiiHandle, u"dblk", Device, u"BlockIo");
    return SHELL_INVALID_PARAMETER;
  }
  return DblkDisplayBlocks(Path, Lba, static_cast<UINT8>(Blocks));
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunDblk(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"dblk", kDblkOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  ShellStatus = DumpMapped(Package);
  // DumpMapped holds all the early returns, so the package is freed at this one place. The
  // argument texts point into the package and must not be used after this.
  ShellParamFreePackage(Package);
  return ShellStatus;
}
