// eficompress: compresses a file into the UEFI compressed format.
#include "Compress.h"
#include "FileCodec.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Compresses in two passes: a first call without a buffer learns the size, a second fills a buffer
// of that size. The command parses its arguments, has CodecReadInput load the whole input and
// hands the result to CodecWriteOutput only after compression succeeded, so a failure before that
// does not touch the output file.
constexpr SHELL_OPTION_ROW kEfiCompressOptions[] = {
    {NULL, OptionKindEnd},
};

SHELL_STATUS CompressInput(CONST CODEC_INPUT &Input) {
  UINT64 OutputSize = 0;
  EFI_STATUS Status = Compress(Input.Data.Get(), Input.Size, NULL, &OutputSize);
  Zel::PoolPtr<UINT8> Output;
  // Too small is the expected answer to the first call; any other error goes straight to the
  // message below.
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Output.Reset(static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(OutputSize))));
    Status = Output ? Compress(Input.Data.Get(), Input.Size, Output.Get(), &OutputSize) : EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_EFI_COMPRESS_FAIL, gShellDebug1HiiHandle, Status);
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
  }
  return CodecWriteOutput(u"eficompress", Input.OutputName, Output.Get(), static_cast<UINTN>(OutputSize));
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunEfiCompress(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"eficompress", kEfiCompressOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  CODEC_INPUT Input;
  ShellStatus = CodecReadInput(u"eficompress", Package, Input);
  if (ShellStatus == SHELL_SUCCESS) {
    ShellStatus = CompressInput(Input);
  }
  // Freed last, since Input.OutputName was taken from Package and CompressInput still uses it.
  ShellParamFreePackage(Package);
  return ShellStatus;
}
