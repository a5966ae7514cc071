// The fixture drivers' log: lines appended to a volatile variable that
// FormsFixtureApp prints once SendForm has returned.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "FormsFixture.h"

// Appends by rewriting the whole variable: it asks for the old size, reads the old text into a
// larger buffer, adds the line and a newline, and writes it all back. Without a log Size stays 0,
// so "ab" is stored as 6 bytes. If allocation fails, the line is dropped.
VOID FormsFixtureLog(IN CONST CHAR16 *Line) {
  UINTN Size = 0;
  gRT->GetVariable(const_cast<CHAR16 *>(FORMS_FIXTURE_LOG_NAME), &gFormsFixturePackageListGuid, NULL, &Size, NULL);
  UINTN LineSize = StrLen(Line) * sizeof(CHAR16);
  Zel::PoolPtr<UINT8> Text(static_cast<UINT8 *>(AllocateZeroPool(Size + LineSize + sizeof(CHAR16))));
  if (!Text) {
    return;
  }
  gRT->GetVariable(const_cast<CHAR16 *>(FORMS_FIXTURE_LOG_NAME), &gFormsFixturePackageListGuid, NULL, &Size,
                   Text.Get());
  CopyMem(Text.Get() + Size, Line, LineSize);
  // The newline takes the place of a terminator, so the next append continues directly after it.
  reinterpret_cast<CHAR16 *>(Text.Get() + Size + LineSize)[0] = u'\n';
  gRT->SetVariable(const_cast<CHAR16 *>(FORMS_FIXTURE_LOG_NAME), &gFormsFixturePackageListGuid,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS, Size + LineSize + sizeof(CHAR16), Text.Get());
}
