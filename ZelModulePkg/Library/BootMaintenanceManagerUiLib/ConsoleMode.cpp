// The console output mode page: the text sizes the console offers, the
// one chosen becoming the setup pages' size from their next start. The
// current mode is left as it is.
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/SetupConsoleModeLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextOut.h>

#include "BootMaintenance.h"
#include "BootMaintenanceManagerUiLibStrDefs.h"

namespace {

using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

// Mode numbers may have gaps, since a console can refuse a number below MaxMode. Columns and Rows
// mean something only when this returns TRUE.
BOOLEAN ModeSize(IN UINTN Mode, OUT UINTN *Columns, OUT UINTN *Rows) {
  return !EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, Mode, Columns, Rows));
}

// The size texts of the page last built, given back when it is rebuilt.
struct {
  EFI_STRING_ID *Ids;
  // Counts the ids stored so far, not the room in the array. It stays 0 when the array could not
  // be allocated.
  UINTN Count;
} mModeTexts = {};

}  // namespace

VOID BmmReleaseConOutModeTexts(VOID) {
  for (UINTN Index = 0; Index < mModeTexts.Count; ++Index) {
    BmmReleaseString(mModeTexts.Ids[Index]);
  }
  if (mModeTexts.Ids != NULL) {
    FreePool(mModeTexts.Ids);
  }
  // Clearing the record makes a second call do nothing, where stale values would give the same ids
  // back twice.
  mModeTexts = {};
}

VOID BmmFindConOutMode(IN BMM_PRIVATE_DATA *Private) {
  UINTN MaxMode = static_cast<UINTN>(gST->ConOut->Mode->MaxMode);
  // MaxMode is one past the last mode number and so stands for "no mode has this size". With
  // MaxMode 4, a match at mode 2 stores 2, and no match leaves 4. The first match wins.
  Private->BmmFakeNvData.ConOutModeIndex = static_cast<UINT16>(MaxMode);
  for (UINTN Mode = 0; Mode < MaxMode; ++Mode) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    if (ModeSize(Mode, &Columns, &Rows) && Columns == gSetupTextColumns && Rows == gSetupTextRows) {
      Private->BmmFakeNvData.ConOutModeIndex = static_cast<UINT16>(Mode);
      return;
    }
  }
}

// The "no match" value from BmmFindConOutMode fails the range test, and so does any larger answer,
// before the console is asked about it.
BOOLEAN BmmConOutModeValid(IN UINT16 Mode) {
  UINTN Columns = 0;
  UINTN Rows = 0;
  return Mode < static_cast<UINTN>(gST->ConOut->Mode->MaxMode) && ModeSize(Mode, &Columns, &Rows);
}

EFI_STATUS BmmUpdateConsoleOutMode(IN BMM_PRIVATE_DATA *Private) {
  UINTN Columns = 0;
  UINTN Rows = 0;
  EFI_STATUS Status = gST->ConOut->QueryMode(gST->ConOut, Private->BmmFakeNvData.ConOutModeIndex, &Columns, &Rows);
  // Both size variables are set together, and only on success, so a refused mode leaves the former
  // pair whole.
  if (!EFI_ERROR(Status)) {
    gSetupTextColumns = static_cast<UINT32>(Columns);
    gSetupTextRows = static_cast<UINT32>(Rows);
  }
  return Status;
}

VOID BmmBuildConOutModePage(IN BMM_PRIVATE_DATA *Private) {
  UINTN MaxMode = static_cast<UINTN>(gST->ConOut->Mode->MaxMode);
  UINTN Usable = 0;
  // A first pass counts the usable modes to size the id array. If there are none, the function
  // returns before the old texts, the answer or the page are touched.
  for (UINTN Mode = 0; Mode < MaxMode; ++Mode) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    Usable += ModeSize(Mode, &Columns, &Rows) ? 1 : 0;
  }
  if (Usable == 0) {
    return;
  }
  // This has to come before the options are made, because the default flag below is decided by
  // comparing each mode with ConOutModeIndex.
  BmmFindConOutMode(Private);
  // Giving the old ids back before asking for new strings lets BmmNewString reuse them, so
  // repeated visits need not add strings.
  BmmReleaseConOutModeTexts();
  mModeTexts.Ids = static_cast<EFI_STRING_ID *>(AllocateZeroPool(Usable * sizeof(EFI_STRING_ID)));
  OpCodeHandle Options(HiiAllocateOpCodeHandle());
  ASSERT_REPORTING(Options.Get() != NULL, "OptionsOpCodeHandle != ((void *) 0)");
  for (UINTN Mode = 0; Mode < MaxMode; ++Mode) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    if (!ModeSize(Mode, &Columns, &Rows)) {
      continue;
    }
    CHAR16 Text[sizeof("18446744073709551615 x 18446744073709551615")];
    UnicodeSPrint(Text, sizeof(Text), u"%d x %d", static_cast<UINT32>(Columns), static_cast<UINT32>(Rows));
    EFI_STRING_ID Token = BmmNewString(Text);
    // Without the array the page is still built; its ids are just not recorded for release.
    if (mModeTexts.Ids != NULL && mModeTexts.Count < Usable) {
      mModeTexts.Ids[mModeTexts.Count++] = Token;
    }
    // The option's value is the mode number, not its place in the list: usable modes 0, 2 and 3
    // give the values 0, 2 and 3. If no mode matched the setup size, no option gets the default
    // flag.
    HiiCreateOneOfOptionOpCode(Options.Get(), Token,
                               Mode == Private->BmmFakeNvData.ConOutModeIndex ? EFI_IFR_OPTION_DEFAULT : 0,
                               EFI_IFR_TYPE_NUM_SIZE_16, Mode);
  }
  Private->CommitOffered = TRUE;
  VOID *Start = BmmBeginPage(Private);
  // The two-byte question size and the 16-bit option type both have to agree with the UINT16 field
  // ConOutModeIndex.
  HiiCreateOneOfOpCode(Start, CON_MODE_QUESTION_ID, BMM_VARSTORE_ID, OFFSET_OF(BMM_FAKE_NV_DATA, ConOutModeIndex),
                       STR_CON_MODE_SETUP, STR_CON_MODE_SETUP, EFI_IFR_FLAG_RESET_REQUIRED, EFI_IFR_NUMERIC_SIZE_2,
                       Options.Get(), NULL);
  BmmEndPage(Private);
}
