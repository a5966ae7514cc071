// A test application whose behaviour its load options choose (the first
// word after the image name):
//   return HEX        returns the status HEX
//   count             counts starts of this instance in a global, returns the count
//   exit HEX          leaves through Exit with status HEX and exit data "exit-data"
//   leak              allocates pool of 16, 32 and 48 bytes, frees the 32
//   start HANDLE      starts image HANDLE (hex), expecting it to Exit with
//                     EFI_ABORTED and "exit-data"; returns EFI_SUCCESS if so
//   stall SECONDS     stalls for SECONDS (hex), then returns EFI_SUCCESS
// Without load options it returns EFI_SUCCESS.
#include <Uefi.h>
#include <Protocol/LoadedImage.h>

namespace {

UINTN mStarts;

CONST CHAR16 *SkipBlanks(CONST CHAR16 *Text, CONST CHAR16 *End) {
  while (Text < End && *Text == u' ') {
    Text++;
  }
  return Text;
}

CONST CHAR16 *SkipWord(CONST CHAR16 *Text, CONST CHAR16 *End) {
  while (Text < End && *Text != u' ' && *Text != 0) {
    Text++;
  }
  return Text;
}

BOOLEAN WordIs(CONST CHAR16 *Text, CONST CHAR16 *End, CONST CHAR16 *Word) {
  while (*Word != 0) {
    if (Text >= End || *Text != *Word) {
      return FALSE;
    }
    Text++;
    Word++;
  }
  return Text == End || *Text == u' ' || *Text == 0;
}

UINT64 Hex(CONST CHAR16 *Text, CONST CHAR16 *End) {
  UINT64 Value = 0;
  if (End - Text > 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    Text += 2;
  }
  for (; Text < End; Text++) {
    CHAR16 C = *Text;
    UINT64 Digit;
    if (C >= u'0' && C <= u'9') {
      Digit = C - u'0';
    } else if (C >= u'a' && C <= u'f') {
      Digit = C - u'a' + 10;
    } else if (C >= u'A' && C <= u'F') {
      Digit = C - u'A' + 10;
    } else {
      break;
    }
    Value = Value * 16 + Digit;
  }
  return Value;
}

BOOLEAN IsExitData(CONST CHAR16 *Data, UINTN Size) {
  CONST CHAR16 Expected[] = u"exit-data";
  if (Data == nullptr || Size != sizeof(Expected)) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < sizeof(Expected) / sizeof(CHAR16); Index++) {
    if (Data[Index] != Expected[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

EFI_STATUS EFIAPI HostTestAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Loaded->LoadOptions == nullptr) {
    return EFI_SUCCESS;
  }
  CONST CHAR16 *Text = (CONST CHAR16 *)Loaded->LoadOptions;
  CONST CHAR16 *End = Text + Loaded->LoadOptionsSize / sizeof(CHAR16);
  CONST CHAR16 *Verb = SkipBlanks(SkipWord(Text, End), End);
  CONST CHAR16 *Argument = SkipBlanks(SkipWord(Verb, End), End);
  CONST CHAR16 *ArgumentEnd = SkipWord(Argument, End);

  if (WordIs(Verb, End, u"return")) {
    return (EFI_STATUS)Hex(Argument, ArgumentEnd);
  }
  if (WordIs(Verb, End, u"count")) {
    return (EFI_STATUS)++mStarts;
  }
  if (WordIs(Verb, End, u"exit")) {
    CONST CHAR16 Message[] = u"exit-data";
    CHAR16 *Data = nullptr;
    Status = BootServices->AllocatePool(EfiBootServicesData, sizeof(Message), (VOID **)&Data);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    for (UINTN Index = 0; Index < sizeof(Message) / sizeof(CHAR16); Index++) {
      Data[Index] = Message[Index];
    }
    BootServices->Exit(ImageHandle, (EFI_STATUS)Hex(Argument, ArgumentEnd), sizeof(Message), Data);
    // Exit does not come back for a running image.
    return EFI_PROTOCOL_ERROR;
  }
  if (WordIs(Verb, End, u"leak")) {
    VOID *Buffers[3];
    for (UINTN Index = 0; Index < 3; Index++) {
      Status = BootServices->AllocatePool(EfiBootServicesData, 16 * (Index + 1), &Buffers[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return BootServices->FreePool(Buffers[1]);
  }
  if (WordIs(Verb, End, u"start")) {
    EFI_HANDLE Child = (EFI_HANDLE)(UINTN)Hex(Argument, ArgumentEnd);
    UINTN DataSize = 0;
    CHAR16 *Data = nullptr;
    Status = BootServices->StartImage(Child, &DataSize, &Data);
    BOOLEAN Expected = Status == EFI_ABORTED && IsExitData(Data, DataSize);
    if (Data != nullptr && EFI_ERROR(BootServices->FreePool(Data))) {
      Expected = FALSE;
    }
    return Expected ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
  }
  if (WordIs(Verb, End, u"stall")) {
    return BootServices->Stall((UINTN)Hex(Argument, ArgumentEnd) * 1000000);
  }
  return EFI_INVALID_PARAMETER;
}
