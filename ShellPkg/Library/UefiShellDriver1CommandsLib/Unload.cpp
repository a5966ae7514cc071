// unload: unloads a driver image, after asking unless told not to.
#include <Protocol/LoadedImage.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// Resolves one handle number, optionally dumps the loaded-image details, asks for confirmation and
// then asks boot services to unload the image. The entry point parses the options and keeps the
// package alive while the worker reads it. One status variable follows the prompt and the unload,
// and is turned into the shell's result at the end.
constexpr SHELL_OPTION_ROW kUnloadOptions[] = {
    {u"-n", OptionFlag}, {u"-v", OptionFlag}, {u"-verbose", OptionFlag}, {NULL, OptionKindEnd}};

SHELL_STATUS RunUnload(IN CONST LIST_ENTRY *Package) {
  CONST UINTN Count = Driver1ArgumentCount(Package);
  if (Count != 1) {
    ShellPrintHiiString(-1, -1, NULL, Count > 1 ? STR_GEN_TOO_MANY : STR_GEN_TOO_FEW, gDriver1HiiHandle, u"unload");
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *Text = ShellParamGetPositional(Package, 1);
  EFI_HANDLE Handle = Driver1HandleFromText(Text);
  if (Handle == NULL) {
    Driver1PrintHandleNotFound(u"unload", Text);
    return SHELL_INVALID_PARAMETER;
  }
  // The dump comes before the question, so the operator can see which image is meant before
  // answering.
  if (ShellParamHasFlag(Package, u"-v") || ShellParamHasFlag(Package, u"-verbose")) {
    UnloadDumpImage(Handle);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN Unload = ShellParamHasFlag(Package, u"-n");
  if (!Unload) {
    ShellPrintHiiString(-1, -1, NULL, STR_UNLOAD_CONF, gDriver1HiiHandle, HandleParsingHandleToIndex(Handle));
    Zel::PoolPtr<SHELL_PROMPT_ANSWER> Answer;
    Status = ShellAskUser(PromptYesNo, NULL, (VOID **)Answer.Out());
    // A failed prompt, a missing answer and any answer other than yes all leave the image loaded.
    // After a plain no, Status is still a success, so declining is not reported as an error.
    Unload = !EFI_ERROR(Status) && Answer && *Answer.Get() == AnswerYes;
  }
  if (Unload) {
    // The number as typed: an unloaded image's handle has gone.
    CONST UINTN Number = HandleParsingHandleToIndex(Handle);
    Status = gBS->UnloadImage(Handle);
    ShellPrintHiiString(-1, -1, NULL, STR_HANDLE_RESULT, gDriver1HiiHandle, u"Unload", Number, Status);
  }
  return Driver1StatusOf(Status);
}

}  // namespace

VOID UnloadDumpImage(IN EFI_HANDLE Handle) {
  Zel::PoolPtr<CHAR16> Dump(HandleParsingDumpProtocolInfo(Handle, &gEfiLoadedImageProtocolGuid, TRUE));
  if (Dump) {
    // The dump is passed as an argument to "%s" rather than as the format, so a percent sign
    // inside it is printed as it is.
    ShellPrintFormat(-1, -1, u"%s", Dump.Get());
  }
}

SHELL_STATUS EFIAPI ShellCommandRunUnload(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"unload", kUnloadOptions, Package);
  return Status == SHELL_SUCCESS ? RunUnload(Package.Get()) : Status;
}
