// The browser's submit: the answers that differ from the saved ones are
// written to the variables, one field after another. The configuration
// comes from outside, so it is decoded into a copy and every changed value
// is checked against the menus first; a bad one is refused with Progress at
// its field and nothing is saved.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "BootMaintenance.h"
#include "Terminal.h"

namespace {

// Expands to two arguments, a field's offset and its size, to fill the last two parameters of
// Differs.
#define BMM_FIELD(Name) OFFSET_OF(BMM_FAKE_NV_DATA, Name), sizeof(BMM_FAKE_NV_DATA::Name)

BOOLEAN Differs(IN CONST BMM_FAKE_NV_DATA &New, IN CONST BMM_FAKE_NV_DATA &Old, IN UINTN Offset, IN UINTN Size) {
  return CompareMem(reinterpret_cast<CONST UINT8 *>(&New) + Offset, reinterpret_cast<CONST UINT8 *>(&Old) + Offset,
                    Size) != 0;
}

// The offset of the first changed answer the menus cannot take, or
// MAX_UINTN when all can be saved.
UINTN FirstBadAnswer(IN CONST BMM_FAKE_NV_DATA &New, IN CONST BMM_FAKE_NV_DATA &Old) {
  // Only a changed index is checked, so a saved value that no longer fits the menu does not block
  // other changes. BMM_NO_BOOT_NEXT lies outside the menu's range check on purpose, as it means no
  // choice.
  if (Differs(New, Old, BMM_FIELD(BootNextIndex)) && New.BootNextIndex != BMM_NO_BOOT_NEXT &&
      New.BootNextIndex >= BootOptionMenu.MenuNumber) {
    return OFFSET_OF(BMM_FAKE_NV_DATA, BootNextIndex);
  }
  if (Differs(New, Old, BMM_FIELD(BootOptionOrder)) && !BmmOrderNamesMenu(New.BootOptionOrder, &BootOptionMenu)) {
    return OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionOrder);
  }
  if (Differs(New, Old, BMM_FIELD(DriverOptionOrder)) && !BmmOrderNamesMenu(New.DriverOptionOrder, &DriverOptionMenu)) {
    return OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionOrder);
  }
  if (Differs(New, Old, BMM_FIELD(ConOutModeIndex)) && !BmmConOutModeValid(New.ConOutModeIndex)) {
    return OFFSET_OF(BMM_FAKE_NV_DATA, ConOutModeIndex);
  }
  // The new options' texts are stored as strings, so each must end inside
  // its field.
  CONST struct {
    UINTN Offset;
    CONST CHAR16 *Text;
    // The field's capacity in characters, terminator included.
    UINTN Chars;
  } Texts[] = {
      {OFFSET_OF(BMM_FAKE_NV_DATA, NewBootDescription), New.NewBootDescription, BMM_DESCRIPTION_CHARS},
      {OFFSET_OF(BMM_FAKE_NV_DATA, NewBootOptionalData), New.NewBootOptionalData, BMM_OPTIONAL_DATA_CHARS},
      {OFFSET_OF(BMM_FAKE_NV_DATA, NewDriverDescription), New.NewDriverDescription, BMM_DESCRIPTION_CHARS},
      {OFFSET_OF(BMM_FAKE_NV_DATA, NewDriverOptionalData), New.NewDriverOptionalData, BMM_OPTIONAL_DATA_CHARS}};
  for (CONST auto &Field : Texts) {
    // StrnLenS returns the limit itself when it finds no terminator within it, so a length equal
    // to Chars means the text runs to the end of its field.
    if (Differs(New, Old, Field.Offset, Field.Chars * sizeof(CHAR16)) &&
        StrnLenS(Field.Text, Field.Chars) == Field.Chars) {
      return Field.Offset;
    }
  }
  return BmmFirstBadTerminalAnswer(New);
}

// Copies each delete check box into its option's mark and clears it.
VOID MarkForDelete(IN OUT BMM_MENU_OPTION *Menu, IN OUT UINT8 *Delete, IN OUT UINT8 *DeleteMark) {
  // A check box belongs to an option by its place in the menu, so the marks must be set before the
  // menu is rebuilt. Clearing the boxes keeps a tick from landing on whichever option takes that
  // place next.
  for (UINTN Index = 0; Index < Menu->MenuNumber && Index < BMM_MAX_ENTRIES; ++Index) {
    static_cast<BMM_LOAD_CONTEXT *>(BmmGetMenuEntry(Menu, Index)->Context)->MarkedForDelete = Delete[Index] != 0;
    Delete[Index] = 0;
    DeleteMark[Index] = 0;
  }
}

// The first terminal attribute that differs, for the failing offset.
UINTN ChangedTerminalAttribute(IN CONST BMM_FAKE_NV_DATA &New, IN CONST BMM_FAKE_NV_DATA &Old) {
  // The order here decides which attribute is named when several of one terminal differ: baud rate
  // first, flow control last.
  CONST UINTN Arrays[] = {OFFSET_OF(BMM_FAKE_NV_DATA, COMBaudRate), OFFSET_OF(BMM_FAKE_NV_DATA, COMDataRate),
                          OFFSET_OF(BMM_FAKE_NV_DATA, COMStopBits), OFFSET_OF(BMM_FAKE_NV_DATA, COMParity),
                          OFFSET_OF(BMM_FAKE_NV_DATA, COMTermType), OFFSET_OF(BMM_FAKE_NV_DATA, COMFlowCtrl)};
  for (UINTN Terminal = 0; Terminal < SerialTerminalMenu.MenuNumber && Terminal < BMM_MAX_ENTRIES; ++Terminal) {
    for (UINTN Array : Arrays) {
      // Each terminal has one byte per array. The result is the array's own offset, whichever
      // terminal differs.
      if (Differs(New, Old, Array + Terminal, 1)) {
        return Array;
      }
    }
  }
  return MAX_UINTN;
}

// The consoles: new terminal settings rewrite all three variables, whose
// UART nodes carry them; a changed page rewrites its own.
EFI_STATUS SaveConsoles(IN BMM_PRIVATE_DATA *Private, OUT UINTN *FailedOffset) {
  CONST BMM_FAKE_NV_DATA &New = Private->BmmFakeNvData;
  CONST BMM_FAKE_NV_DATA &Old = Private->BmmOldNvData;
  // The order matches Selects below, since one index picks both the compared field and its update.
  EFI_STATUS (*CONST Updates[])(VOID) = {BmmUpdateConIn, BmmUpdateConOut, BmmUpdateErrOut};
  UINTN Attribute = ChangedTerminalAttribute(New, Old);
  if (Attribute != MAX_UINTN) {
    *FailedOffset = Attribute;
    // Stops at the first failure; variables written before it keep their new contents.
    for (auto Update : Updates) {
      EFI_STATUS Status = Update();
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  CONST UINTN Selects[] = {OFFSET_OF(BMM_FAKE_NV_DATA, ConInSelect), OFFSET_OF(BMM_FAKE_NV_DATA, ConOutSelect),
                           OFFSET_OF(BMM_FAKE_NV_DATA, ErrOutSelect)};
  // An update also runs here when the block above has already run it, as the two tests are
  // independent.
  for (UINTN Index = 0; Index < 3; ++Index) {
    if (Differs(New, Old, Selects[Index], BMM_MAX_ENTRIES)) {
      *FailedOffset = Selects[Index];
      EFI_STATUS Status = Updates[Index]();
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

// A new boot or driver option is stored when its typed text changed; the
// form's edit is over whatever the outcome.
EFI_STATUS SaveNewOptions(IN BMM_PRIVATE_DATA *Private, OUT UINTN *FailedOffset) {
  BMM_FAKE_NV_DATA *New = &Private->BmmFakeNvData;
  CONST BMM_FAKE_NV_DATA &Old = Private->BmmOldNvData;
  // Compared before the option is added, because BmmAddBootOption fills an empty description with
  // a name such as Boot0003 and the field would then differ on its own. A change to the optional
  // data alone stores an option too.
  BOOLEAN BootDescription = Differs(*New, Old, BMM_FIELD(NewBootDescription));
  if (BootDescription || Differs(*New, Old, BMM_FIELD(NewBootOptionalData))) {
    *FailedOffset = BootDescription ? OFFSET_OF(BMM_FAKE_NV_DATA, NewBootDescription)
                                    : OFFSET_OF(BMM_FAKE_NV_DATA, NewBootOptionalData);
    EFI_STATUS Status = BmmAddBootOption(Private);
    // Cleared before the status is looked at, so that after a failure too the next visit to the
    // form starts with empty fields.
    New->BootEditPending = 0;
    if (EFI_ERROR(Status)) {
      return Status;
    }
    BmmBuildBootOptionMenu(Private);
  }
  BOOLEAN DriverDescription = Differs(*New, Old, BMM_FIELD(NewDriverDescription));
  if (DriverDescription || Differs(*New, Old, BMM_FIELD(NewDriverOptionalData))) {
    *FailedOffset = DriverDescription ? OFFSET_OF(BMM_FAKE_NV_DATA, NewDriverDescription)
                                      : OFFSET_OF(BMM_FAKE_NV_DATA, NewDriverOptionalData);
    EFI_STATUS Status = BmmAddDriverOption(Private);
    New->DriverEditPending = 0;
    // Reconnecting is the default for the next driver. The reset has to follow BmmAddDriverOption,
    // which reads the answer for the option's attributes.
    New->DriverReconnect = 1;
    if (EFI_ERROR(Status)) {
      return Status;
    }
    BmmBuildDriverOptionMenu(Private);
  }
  return EFI_SUCCESS;
}

// Saves the changed answers in their order; on a failure, *FailedOffset is
// the field's offset.
EFI_STATUS SaveChanges(IN BMM_PRIVATE_DATA *Private, OUT UINTN *FailedOffset) {
  // Each step sets *FailedOffset before it writes, so the caller can point at the field that
  // failed. There is no rollback: what earlier steps wrote stays written.
  BMM_FAKE_NV_DATA *New = &Private->BmmFakeNvData;
  BMM_FAKE_NV_DATA *Old = &Private->BmmOldNvData;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Differs(*New, *Old, BMM_FIELD(BootNextIndex))) {
    *FailedOffset = OFFSET_OF(BMM_FAKE_NV_DATA, BootNextIndex);
    Status = BmmUpdateBootNext(Private);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Differs(*New, *Old, BMM_FIELD(BootOptionDel))) {
    *FailedOffset = OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionDel);
    // This clears the check boxes in New, so the comparison above has to come first.
    MarkForDelete(&BootOptionMenu, New->BootOptionDel, New->BootDelMark);
    Status = BmmDeleteMarkedBootOptions();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The chosen order was checked against the menu before any deletion. ApplyOrder skips numbers
  // the variable does not hold, so one that has gone from it in the meantime does no harm to the
  // rest.
  if (Differs(*New, *Old, BMM_FIELD(BootOptionOrder))) {
    *FailedOffset = OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionOrder);
    Status = BmmUpdateBootOrder(Private);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Differs(*New, *Old, BMM_FIELD(BootTimeout))) {
    *FailedOffset = OFFSET_OF(BMM_FAKE_NV_DATA, BootTimeout);
    Status = gRT->SetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid,
                              EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                              sizeof(UINT16), &New->BootTimeout);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The saved copy is brought up to date at once, because the caller copies the whole block only
    // when every step succeeds. If a later step fails, the timeout is not seen as changed again.
    Old->BootTimeout = New->BootTimeout;
  }
  if (Differs(*New, *Old, BMM_FIELD(DriverOptionDel))) {
    *FailedOffset = OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionDel);
    MarkForDelete(&DriverOptionMenu, New->DriverOptionDel, New->DriverDelMark);
    Status = BmmDeleteMarkedDriverOptions();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Differs(*New, *Old, BMM_FIELD(DriverOptionOrder))) {
    *FailedOffset = OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionOrder);
    Status = BmmUpdateDriverOrder(Private);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Differs(*New, *Old, BMM_FIELD(ConOutModeIndex))) {
    *FailedOffset = OFFSET_OF(BMM_FAKE_NV_DATA, ConOutModeIndex);
    Status = BmmUpdateConsoleOutMode(Private);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // SaveConsoles and SaveNewOptions cover several fields each, so they set the failing offset
  // themselves.
  Status = SaveConsoles(Private, FailedOffset);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return SaveNewOptions(Private, FailedOffset);
}

}  // namespace

// Returns the place of the '&' that begins the element with this offset, or the start of
// Configuration when none matches. For offset 0x1A, both "&OFFSET=1a" and "&OFFSET=001A" match.
CHAR16 *BmmGetProgressAtOffset(IN UINTN Offset, IN CONST CHAR16 *Configuration) {
  // Senders write the offset with as many hex digits as they like, in
  // either case, so each element's number is read rather than matched as
  // text. A number too long for UINTN names no field.
  STATIC CONST CHAR16 kElement[] = u"&OFFSET=";
  // Leaves out the terminator, so adding it to Found lands on the first digit.
  CONST UINTN ElementChars = ARRAY_SIZE(kElement) - 1;
  for (CONST CHAR16 *Found = StrStr(Configuration, kElement); Found != NULL;
       Found = StrStr(Found + ElementChars, kElement)) {
    UINTN Value = 0;
    BOOLEAN Fits = TRUE;
    CONST CHAR16 *Digit = Found + ElementChars;
    for (; HexCharValue(*Digit) >= 0; ++Digit) {
      // Tested before the shift: once any of the top four bits is set, another digit would push it
      // out and the wrapped value could equal a real offset. Leading zeros never trip it.
      Fits = Fits && Value <= (MAX_UINTN >> 4);
      Value = (Value << 4) | static_cast<UINTN>(HexCharValue(*Digit));
    }
    // A match needs at least one digit and must end at the next element or the end of the string,
    // so "1Ag" is not taken for 0x1A.
    if (Fits && Digit != Found + ElementChars && (*Digit == u'&' || *Digit == u'\0') && Value == Offset) {
      return const_cast<CHAR16 *>(Found);
    }
  }
  return const_cast<CHAR16 *>(Configuration);
}

// Decodes the configuration into a copy, checks it, makes it the current answers and then saves
// what differs from the old ones. Progress starts at the beginning of the string and is moved to
// the field at fault when a check or a save fails.
EFI_STATUS EFIAPI BootMaintRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                       OUT EFI_STRING *Progress) {
  if (Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (Configuration == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HiiConfigHeaderMatches(Configuration, &gBootMaintFormSetGuid, kBmmVarStoreName)) {
    return EFI_NOT_FOUND;
  }
  BMM_PRIVATE_DATA *Private = Zel::SignedRecord<&BMM_PRIVATE_DATA::ConfigAccess>(This, BMM_CALLBACK_DATA_SIGNATURE);
  // The copy starts from the current answers because the configuration may name only some fields,
  // and the rest must keep their values. A refused submit leaves the current answers untouched.
  Zel::PoolPtr<BMM_FAKE_NV_DATA> Answers(
      static_cast<BMM_FAKE_NV_DATA *>(AllocateCopyPool(sizeof(BMM_FAKE_NV_DATA), &Private->BmmFakeNvData)));
  if (!Answers) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = sizeof(BMM_FAKE_NV_DATA);
  // Moves Progress itself, so a decoding error is returned without setting it again.
  EFI_STATUS Status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration,
                                                       reinterpret_cast<UINT8 *>(Answers.Get()), &Size, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN BadOffset = FirstBadAnswer(*Answers.Get(), Private->BmmOldNvData);
  if (BadOffset != MAX_UINTN) {
    *Progress = BmmGetProgressAtOffset(BadOffset, Configuration);
    return EFI_INVALID_PARAMETER;
  }
  // Needed before saving, because SaveChanges and the updates it calls read the answers from
  // Private.
  CopyMem(&Private->BmmFakeNvData, Answers.Get(), sizeof(BMM_FAKE_NV_DATA));
  UINTN FailedOffset = 0;
  Status = SaveChanges(Private, &FailedOffset);
  if (EFI_ERROR(Status)) {
    *Progress = BmmGetProgressAtOffset(FailedOffset, Configuration);
    // Any failure other than lack of memory is reported as EFI_NOT_FOUND.
    return Status == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  // Copied from the current block and not from Answers, since saving changes it: delete boxes are
  // cleared and an empty description gets a name. Afterwards the two blocks are equal, and
  // submitting the same values again finds nothing to save.
  CopyMem(&Private->BmmOldNvData, &Private->BmmFakeNvData, sizeof(BMM_FAKE_NV_DATA));
  return EFI_SUCCESS;
}
