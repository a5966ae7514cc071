// The extras fixture driver: a formset (under the forms fixture's package
// list GUID, so that FormsFixtureApp shows it) whose level has a help text
// longer than the help column and whose second form is modal, with a signed
// numeric (whose checks refuse one answer and the save of another) and a
// reference to a form the formset lacks. The forms compiler writes no modal
// tag, no negative bounds, no such checks and no reference to a missing
// form, so the driver places those at the forms' labels. The values live
// in an EFI varstore that the browser reads and writes itself.
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ExtrasFixtureForms.h"
#include "ExtrasFixtureStrDefs.h"
#include "../FormsFixture.h"

namespace {

EFI_GUID mFormSetGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x70}};

constexpr EFI_FORM_ID kMainForm = 1;
constexpr EFI_FORM_ID kModalForm = 2;
constexpr EFI_FORM_ID kMissingForm = 9;
constexpr EFI_VARSTORE_ID kLevelsStore = 1;
constexpr EFI_QUESTION_ID kShiftQuestion = 0x405;
constexpr EFI_QUESTION_ID kMissingQuestion = 0x406;
constexpr INT8 kShiftLowest = -50;
constexpr INT8 kShiftHighest = 50;
constexpr UINT8 kShiftStep = 5;
constexpr UINT16 kRefusedShift = 25;
constexpr UINT16 kUnsavedShift = 45;
constexpr UINT16 kPlaceLabel = 0x1000;
constexpr UINT16 kEndLabel = 0xFFFF;

using OpCodes = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

// Puts the opcodes Fill writes between the form's two labels.
template <typename FillFunction>
EFI_STATUS Place(EFI_HII_HANDLE HiiHandle, EFI_FORM_ID FormId, FillFunction Fill) {
  OpCodes Start(HiiAllocateOpCodeHandle());
  OpCodes End(HiiAllocateOpCodeHandle());
  if (!Start || !End || HiiCreateLabelOpCode(Start.Get(), kPlaceLabel) == NULL ||
      HiiCreateLabelOpCode(End.Get(), kEndLabel) == NULL || !Fill(Start.Get())) {
    return EFI_OUT_OF_RESOURCES;
  }
  return HiiUpdateForm(HiiHandle, &mFormSetGuid, FormId, Start.Get(), End.Get());
}

// A check in the shift's scope that holds when the shift equals Value:
// an inconsistent-if refuses the answer, a no-submit-if the save.
BOOLEAN AppendShiftCheck(VOID *Ops, UINT8 OpCode, EFI_STRING_ID Error, UINT16 Value) {
  EFI_IFR_INCONSISTENT_IF Check = {{OpCode, sizeof(Check), 1}, Error};
  EFI_IFR_EQ_ID_VAL Equal = {{EFI_IFR_EQ_ID_VAL_OP, sizeof(Equal), 0}, kShiftQuestion, Value};
  return HiiAppendRawBytes(Ops, reinterpret_cast<CONST UINT8 *>(&Check), sizeof(Check)) != NULL &&
         HiiAppendRawBytes(Ops, reinterpret_cast<CONST UINT8 *>(&Equal), sizeof(Equal)) != NULL &&
         HiiCreateEndOpCode(Ops) != NULL;
}

// The signed shift (its one-byte bounds in two's complement, as the
// question's width reads them) with its two checks, and the reference to
// the missing form.
BOOLEAN FillMainForm(VOID *Ops) {
  OpCodes Shift(HiiAllocateOpCodeHandle());
  OpCodes NoDefaults(HiiAllocateOpCodeHandle());
  // Given a defaults list (an empty one), the builder opens the numeric's
  // scope and closes it last; the checks go before that end.
  if (!Shift || !NoDefaults ||
      HiiCreateNumericOpCode(Shift.Get(), kShiftQuestion, kLevelsStore, OFFSET_OF(FixtureLevels, Shift), STR_EX_SHIFT,
                             STR_EX_SHIFT_HELP, 0, EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC,
                             static_cast<UINT8>(kShiftLowest), static_cast<UINT8>(kShiftHighest), kShiftStep,
                             NoDefaults.Get()) == NULL) {
    return FALSE;
  }
  UINTN Size = HiiGetOpCodeHandlePosition(Shift.Get());
  return Size >= sizeof(EFI_IFR_END) &&
         HiiAppendRawBytes(Ops, HiiGetOpCodeHandleBuffer(Shift.Get()), Size - sizeof(EFI_IFR_END)) != NULL &&
         AppendShiftCheck(Ops, EFI_IFR_INCONSISTENT_IF_OP, STR_EX_SHIFT_REFUSED, kRefusedShift) &&
         AppendShiftCheck(Ops, EFI_IFR_NO_SUBMIT_IF_OP, STR_EX_SHIFT_UNSAVED, kUnsavedShift) &&
         HiiCreateEndOpCode(Ops) != NULL &&
         HiiCreateGotoOpCode(Ops, kMissingForm, STR_EX_MISSING, STR_EX_MISSING_HELP, 0, kMissingQuestion) != NULL;
}

BOOLEAN FillModalForm(VOID *Ops) {
  CONST EFI_IFR_OP_HEADER ModalTag = {EFI_IFR_MODAL_TAG_OP, sizeof(EFI_IFR_OP_HEADER), 0};
  return HiiAppendRawBytes(Ops, reinterpret_cast<CONST UINT8 *>(&ModalTag), sizeof(ModalTag)) != NULL;
}

}  // namespace

EFI_STATUS EFIAPI ExtrasFixtureEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HII_HANDLE HiiHandle =
      HiiAddPackages(&gFormsFixturePackageListGuid, ImageHandle, ExtrasFixtureStrings, ExtrasFixtureForms, NULL);
  if (HiiHandle == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = Place(HiiHandle, kMainForm, FillMainForm);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Place(HiiHandle, kModalForm, FillModalForm);
}
