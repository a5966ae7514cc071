// Arbitrary bytes as the opcodes of a forms package in a package list: the
// browser reads the formset (or refuses it), then evaluates every
// condition, value and default and builds each form's display records, as
// showing it would. Nothing may read outside the package.
#include <HostPkg/FuzzMachine.h>
#include <Library/MemoryAllocationLib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FormBrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  constexpr size_t kMaxPackage = 0xFFFFFF - sizeof(EFI_HII_PACKAGE_HEADER);
  if (Size > kMaxPackage) {
    return 0;
  }
  // The list is a pool buffer of exactly its length: the reader takes it over.
  UINTN Total =
      sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER) + Size + sizeof(EFI_HII_PACKAGE_HEADER);
  auto *List = static_cast<UINT8 *>(AllocateZeroPool(Total));
  if (List == NULL) {
    return 0;
  }
  auto *ListHeader = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  ListHeader->PackageLength = static_cast<UINT32>(Total);
  auto *Forms = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(List + sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  Forms->Type = EFI_HII_PACKAGE_FORMS;
  Forms->Length = static_cast<UINT32>(sizeof(EFI_HII_PACKAGE_HEADER) + Size);
  std::memcpy(Forms + 1, Data, Size);
  auto *End = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(List + Total - sizeof(EFI_HII_PACKAGE_HEADER));
  End->Type = EFI_HII_PACKAGE_END;
  End->Length = sizeof(EFI_HII_PACKAGE_HEADER);

  BROWSER_FORMSET FormSet;
  if (!EFI_ERROR(ReadFormSet(List, Total, NULL, &FormSet))) {
    FORM_DISPLAY_FORM Display = {};
    InitializeListHead(&Display.HotKeyListHead);
    for (LIST_ENTRY *FormLink = FormSet.Forms.ForwardLink; FormLink != &FormSet.Forms;
         FormLink = FormLink->ForwardLink) {
      BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
      FormSuppressed(&FormSet, Form);
      for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
        BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
        for (EFI_DEFAULT_ID Id : {EFI_HII_DEFAULT_CLASS_STANDARD, EFI_HII_DEFAULT_CLASS_MANUFACTURING}) {
          ApplyQuestionDefault(&FormSet, Statement, Id);
        }
        BOOLEAN Holds;
        EvaluateCondition(&FormSet, &Statement->Inconsistent.Expression, &Holds);
        EvaluateCondition(&FormSet, &Statement->NoSubmit.Expression, &Holds);
      }
      BuildDisplayForm(&FormSet, Form, NULL, &Display);
      ReleaseDisplayForm(&Display);
    }
  }
  FreeFormSet(&FormSet);
  return 0;
}
