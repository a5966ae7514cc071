// loadpcirom: loads and starts the UEFI driver images of PCI option-ROM
// files, decoding compressed ones through the decompress protocol, then
// connects every controller so that the new drivers can bind.
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellResourceOwners.h>
#include <Protocol/Decompress.h>

#include "PciRomWalk.h"
#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// The OptionKindEnd row closes the table, so a new option has to go above it.
constexpr SHELL_OPTION_ROW kLoadPciRomOptions[] = {
    {u"-nc", OptionFlag},
    {NULL, OptionKindEnd},
};

// Counts CHAR16 units, the terminator included. A longer file name is cut in the device path text
// only; the messages print it from FileName.
constexpr UINTN kImagePathChars = 280;

// The decoded form of a compressed image in Decoded; FALSE when the
// platform has no decoder or the data does not decode.
BOOLEAN DecompressImage(CONST PCI_ROM_IMAGE &Image, Zel::PoolPtr<UINT8> &Decoded, UINT32 *DecodedSize) {
  EFI_DECOMPRESS_PROTOCOL *Decompress = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiDecompressProtocolGuid, NULL, reinterpret_cast<VOID **>(&Decompress)))) {
    return FALSE;
  }
  VOID *Source = const_cast<UINT8 *>(Image.Data);
  UINT32 ScratchSize = 0;
  // GetInfo supplies both sizes, so it has to come before the two allocations. *DecodedSize then
  // becomes the caller's image size.
  if (EFI_ERROR(Decompress->GetInfo(Decompress, Source, Image.DataSize, DecodedSize, &ScratchSize))) {
    return FALSE;
  }
  Decoded.Reset(static_cast<UINT8 *>(AllocateZeroPool(*DecodedSize)));
  // A decoder may need no scratch space. Scratch is then NULL on purpose, and the test below takes
  // a NULL for a failed allocation only when ScratchSize is not 0.
  Zel::PoolPtr<UINT8> Scratch(static_cast<UINT8 *>(ScratchSize == 0 ? NULL : AllocateZeroPool(ScratchSize)));
  if (!Decoded || (ScratchSize != 0 && !Scratch)) {
    return FALSE;
  }
  return !EFI_ERROR(Decompress->Decompress(Decompress, Source, Image.DataSize, Decoded.Get(), *DecodedSize,
                                           Scratch.Get(), ScratchSize));
}

// Loads and starts one driver image, known by FileName[Index].
EFI_STATUS StartRomImage(CONST CHAR16 *FileName, UINT32 Index, VOID *Data, UINTN Size) {
  CHAR16 PathText[kImagePathChars];
  // UnicodeSPrint takes the buffer size in bytes, 560 here, not in characters. Image 1 of
  // fs0:\a.rom becomes fs0:\a.rom[1], which keeps several images of one file apart.
  UnicodeSPrint(PathText, sizeof(PathText), u"%s[%d]", FileName, Index);
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(FileDevicePath(NULL, PathText));
  EFI_HANDLE Image = NULL;
  // Data is already in memory, so LoadImage takes the image from there and the path only tells
  // where it came from.
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, Path.Get(), Data, Size, &Image);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_LOADPCIROM_LOAD_FAIL, gShellDebug1HiiHandle, u"loadpcirom", FileName, Index);
    return Status;
  }
  Status = gBS->StartImage(Image, NULL, NULL);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_LOADPCIROM_START_FAIL, gShellDebug1HiiHandle, u"loadpcirom", FileName, Index);
  }
  return Status;
}

// Walks the images of one file and starts its drivers: the status of the
// last image started, EFI_NOT_FOUND when none was.
EFI_STATUS LoadPciRomLoadEfiImages(CONST UINT8 *Rom, UINT64 RomSize, CONST CHAR16 *FileName) {
  EFI_STATUS Result = EFI_NOT_FOUND;
  PCI_ROM_WALK Walk(Rom, RomSize);
  PCI_ROM_IMAGE Image;
  PCI_ROM_STEP Step;
  // Next moves on by itself, so each continue below passes to the following image and one unusable
  // image does not stop the later ones. Step outlives the loop because its last value tells a
  // proper end from a broken file.
  while ((Step = Walk.Next(&Image)) == PciRomImage) {
    // Images with no data to load are skipped without a message, and so are compression values
    // other than 0, used as it stands, and 1, decoded first.
    if (Image.Data == NULL || Image.Compression > 1) {
      continue;
    }
    // Lives for one pass of the loop, so each decoded copy is freed before the next image. Data
    // may point into it, which is why it must last until StartRomImage has returned.
    Zel::PoolPtr<UINT8> Decoded;
    VOID *Data = const_cast<UINT8 *>(Image.Data);
    UINT32 Size = Image.DataSize;
    if (Image.Compression == 1) {
      // Size goes in holding the compressed length and comes back as the decoded length, the one
      // that belongs to Decoded.
      if (!DecompressImage(Image, Decoded, &Size)) {
        continue;
      }
      Data = Decoded.Get();
    }
    EFI_STATUS Status = StartRomImage(FileName, Image.Index, Data, Size);
    // Only a success is recorded: if the first image starts and the second fails to load, Result
    // stays a success.
    if (!EFI_ERROR(Status)) {
      Result = Status;
    }
  }
  if (Step != PciRomEnd) {
    ShellPrintHiiString(-1, -1, NULL, STR_LOADPCIROM_CORRUPT_FILE, gShellDebug1HiiHandle, u"loadpcirom", FileName,
                        Image.Index);
  }
  return Result;
}

// Connects every controller, recursively; a break request stops it.
VOID LoadPciRomConnectAll() {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(AllHandles, NULL))) {
    return;
  }
  for (EFI_HANDLE Handle : Handles) {
    if (ShellCheckExecutionBreak()) {
      return;
    }
    // The status is ignored because many handles are not controllers or have no driver to bind.
    // TRUE extends the call to child controllers, which may not be in the list gathered above.
    gBS->ConnectController(Handle, NULL, NULL, TRUE);
  }
}

// Reads one listed file and starts its drivers. *Started tells whether one was.
SHELL_STATUS LoadListedFile(CONST EFI_SHELL_FILE_INFO &Entry, BOOLEAN *Started) {
  if (EFI_ERROR(Entry.Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellDebug1HiiHandle, u"loadpcirom", Entry.FullName);
    return SHELL_INVALID_PARAMETER;
  }
  if (FileHandleIsDirectory(Entry.Handle) == EFI_SUCCESS) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_DIRS, gShellDebug1HiiHandle, u"loadpcirom", Entry.FullName);
    return SHELL_INVALID_PARAMETER;
  }
  CONST UINT64 FileSize = Entry.Info->FileSize;
  // Where UINTN has 32 bits, a file of 0x100000000 bytes would otherwise be cast to a size of 0.
  if (FileSize > MAX_UINTN) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, u"loadpcirom");
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN Size = static_cast<UINTN>(FileSize);
  // An empty file still gets one byte, so that NULL can only mean a failed allocation. The walk is
  // given the real size, 0.
  Zel::PoolPtr<UINT8> Rom(static_cast<UINT8 *>(AllocateZeroPool(Size == 0 ? 1 : Size)));
  if (!Rom) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, u"loadpcirom");
    return SHELL_OUT_OF_RESOURCES;
  }
  // Size comes back as the bytes actually read. A short read is refused, since the rest of the
  // buffer is zero fill and not ROM content.
  if (EFI_ERROR(ShellReadFile(Entry.Handle, &Size, Rom.Get())) || Size != FileSize) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_READ_FAIL, gShellDebug1HiiHandle, u"loadpcirom", Entry.FullName);
    return SHELL_INVALID_PARAMETER;
  }
  // A file without a startable driver still returns SHELL_SUCCESS here; only *Started, which is
  // never set back to FALSE, lets the command notice that nothing ran.
  CONST EFI_STATUS Status = LoadPciRomLoadEfiImages(Rom.Get(), Size, Entry.FullName);
  *Started = *Started || !EFI_ERROR(Status);
  ShellPrintHiiString(-1, -1, NULL, STR_LOADPCIROM_LOAD_RESULT, gShellDebug1HiiHandle, Entry.FullName, Status);
  return SHELL_SUCCESS;
}

// Opens every argument, read-only, into one list; FALSE, with the message
// naming the first that opened nothing, when one did not.
BOOLEAN OpenArguments(CONST LIST_ENTRY *Package, Zel::ShellFileList &Files) {
  for (UINTN Index = 1; ShellParamGetPositional(Package, Index) != NULL; Index++) {
    CONST CHAR16 *Arg = ShellParamGetPositional(Package, Index);
    // Take gives up the list so that ShellOpenFileList may extend or replace it through Head.
    // Reset hands back whatever Head is afterwards, ahead of the failure return, so that Files
    // owns it on both paths.
    EFI_SHELL_FILE_INFO *Head = Files.Take();
    CONST BOOLEAN HadFiles = Head != NULL && !IsListEmpty(&Head->Link);
    // The list is circular, so the node before the head is the last one. With files A and B
    // listed, Last is B; if the argument adds C, the node after B is C, and if it adds nothing, it
    // is the head again and Added is FALSE.
    LIST_ENTRY *Last = HadFiles ? GetPreviousNode(&Head->Link, &Head->Link) : NULL;
    EFI_STATUS Status = ShellOpenFileList(const_cast<CHAR16 *>(Arg), EFI_FILE_MODE_READ, &Head);
    Files.Reset(Head);
    CONST BOOLEAN Added =
        Head != NULL && !IsListEmpty(&Head->Link) && (!HadFiles || GetNextNode(&Head->Link, Last) != &Head->Link);
    if (EFI_ERROR(Status) || !Added) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellDebug1HiiHandle, u"loadpcirom", Arg);
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunLoadPciRom(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"loadpcirom", kLoadPciRomOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  // The count includes the command name, so 2 means one file. The loop below relies on this check:
  // with at least one argument, a TRUE from OpenArguments means that Files holds a list.
  if (ShellParamCountPositional(Package) < 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gShellDebug1HiiHandle, u"loadpcirom");
    ShellParamFreePackage(Package);
    return SHELL_INVALID_PARAMETER;
  }
  CONST BOOLEAN Connect = !ShellParamHasFlag(Package, u"-nc");
  Zel::ShellFileList Files;
  if (!OpenArguments(Package, Files)) {
    ShellParamFreePackage(Package);
    return SHELL_ACCESS_DENIED;
  }
  ShellParamFreePackage(Package);
  BOOLEAN Started = FALSE;
  for (LIST_ENTRY *Node = GetFirstNode(&Files->Link); Node != &Files->Link && !ShellCheckExecutionBreak();
       Node = GetNextNode(&Files->Link, Node)) {
    // The cast works because Link is the first member of EFI_SHELL_FILE_INFO.
    CONST SHELL_STATUS Status = LoadListedFile(*reinterpret_cast<EFI_SHELL_FILE_INFO *>(Node), &Started);
    // The first failure is kept as the command's result, while the remaining files are still
    // tried.
    if (ShellStatus == SHELL_SUCCESS) {
      ShellStatus = Status;
    }
  }
  Files.Reset(NULL);
  if (Connect) {
    LoadPciRomConnectAll();
  }
  // An earlier error takes precedence; SHELL_NOT_FOUND is for files that were read without trouble
  // but started no driver.
  if (ShellStatus == SHELL_SUCCESS && !Started) {
    ShellStatus = SHELL_NOT_FOUND;
  }
  return ShellStatus;
}
