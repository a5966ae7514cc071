// Package lists and opcode buffers on arbitrary bytes: every walk must end,
// yield only items inside their container, and the form update of each
// forms package must stay inside the buffer it was given.
#include <HostPkg/FuzzMachine.h>
#include <Library/HiiLib.h>
#include <Library/HiiWalkLib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool Inside(const void *Item, size_t Length, const UINT8 *Begin, const UINT8 *End) {
  const UINT8 *At = static_cast<const UINT8 *>(Item);
  return At >= Begin && Length <= (size_t)(End - At);
}

// Labels 1 and 2 with one subtitle between, as a page's update would bring.
struct Labels {
  VOID *Start = HiiAllocateOpCodeHandle();
  VOID *End = HiiAllocateOpCodeHandle();
  Labels() {
    for (auto [Handle, Number] : {std::pair{Start, 1}, std::pair{End, 2}}) {
      EFI_IFR_GUID_LABEL *Label =
          (EFI_IFR_GUID_LABEL *)HiiCreateGuidOpCode(Handle, &gIfrExtensionGuid, NULL, sizeof(EFI_IFR_GUID_LABEL));
      Label->ExtendOpCode = EFI_IFR_EXTEND_OP_LABEL;
      Label->Number = (UINT16)Number;
    }
    HiiCreateSubTitleOpCode(Start, 1, 2, 0, 0);
  }
};

void UpdateEachForm(const EFI_HII_PACKAGE_HEADER *Package) {
  static Labels Handles;
  HII_OPCODE_BUFFER *Start = (HII_OPCODE_BUFFER *)Handles.Start;
  for (VOID *End : {(VOID *)nullptr, Handles.End}) {
    // Exactly as large as the update may write.
    std::vector<UINT8> Out(Package->Length + Start->Position);
    EFI_STATUS Status = HiiUpdateFormPackage(NULL, 1, (EFI_HII_PACKAGE_HEADER *)Package, Start,
                                             (HII_OPCODE_BUFFER *)End, (EFI_HII_PACKAGE_HEADER *)Out.data());
    if (!EFI_ERROR(Status)) {
      Host::FuzzCheck(((EFI_HII_PACKAGE_HEADER *)Out.data())->Length <= Out.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<UINT8> Input(Data, Data + Size);
  const UINT8 *Begin = Input.data();
  const UINT8 *End = Begin + Size;

  HII_WALK Packages;
  if (!EFI_ERROR(HiiWalkPackageList(Begin, Size, &Packages))) {
    size_t Count = 0;
    while (const EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Packages)) {
      Host::FuzzCheck(Package->Length >= 4 && Inside(Package, Package->Length, Begin, End));
      Host::FuzzCheck(++Count <= Size / 4);
      if (Package->Type != EFI_HII_PACKAGE_FORMS) {
        continue;
      }
      HII_WALK OpCodes;
      HiiWalkFormPackage(Package, &OpCodes);
      while (const EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&OpCodes)) {
        Host::FuzzCheck(OpCode->Length >= 2 && Inside(OpCode, OpCode->Length, (const UINT8 *)Package,
                                                      (const UINT8 *)Package + Package->Length));
      }
      UpdateEachForm(Package);
    }
    Host::FuzzCheck(Packages.Cursor == Packages.End);
  }

  // The same bytes as an opcode buffer.
  HII_WALK OpCodes;
  HiiWalkOpCodes(Begin, Size, &OpCodes);
  size_t Walked = 0;
  while (const EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&OpCodes)) {
    Host::FuzzCheck(OpCode->Length >= 2 && Inside(OpCode, OpCode->Length, Begin, End));
    Walked += OpCode->Length;
  }
  Host::FuzzCheck(EFI_ERROR(OpCodes.Status) || Walked == Size);
  return 0;
}
