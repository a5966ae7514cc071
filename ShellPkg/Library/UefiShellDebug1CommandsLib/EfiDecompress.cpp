// efidecompress: turns a file in the UEFI compressed format back into its
// bytes with the library's own bounded decoder.
#include "Compress.h"
#include "FileCodec.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kEfiDecompressOptions[] = {
    {NULL, OptionKindEnd},
};

SHELL_STATUS DecompressFailed(EFI_STATUS Status) {
  ShellPrintHiiString(-1, -1, NULL, STR_EFI_DECOMPRESS_FAIL, gShellDebug1HiiHandle, Status);
  return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
}

SHELL_STATUS DecompressInput(CONST CODEC_INPUT &Input) {
  UINT32 OutputSize = 0;
  EFI_STATUS Status = DecompressGetInfo(Input.Data.Get(), Input.Size, &OutputSize);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_EFI_DECOMPRESS_NOPE, gShellDebug1HiiHandle, Input.Path.Get());
    return DecompressFailed(Status);
  }
  // One byte more than needed so that an empty result has a buffer too.
  Zel::PoolPtr<UINT8> Output(static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(OutputSize) + 1)));
  if (!Output) {
    return DecompressFailed(EFI_OUT_OF_RESOURCES);
  }
  Status = Decompress(Input.Data.Get(), Input.Size, Output.Get(), OutputSize);
  if (EFI_ERROR(Status)) {
    return DecompressFailed(Status);
  }
  return CodecWriteOutput(u"efidecompress", Input.OutputName, Output.Get(), OutputSize);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunEfiDecompress(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"efidecompress", kEfiDecompressOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  CODEC_INPUT Input;
  ShellStatus = CodecReadInput(u"efidecompress", Package, Input);
  if (ShellStatus == SHELL_SUCCESS) {
    ShellStatus = DecompressInput(Input);
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}
