// The console pages: a check box per console device and then per serial
// terminal, the list of terminals and the line settings of one terminal.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>

#include "BootMaintenance.h"
#include "BootMaintenanceManagerUiLibStrDefs.h"
#include "Terminal.h"

namespace {

using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

// The option texts of numbers, made once: baud rates, then data bits.
EFI_STRING_ID mNumberTokens[BMM_BAUD_RATE_COUNT + BMM_DATA_BITS_COUNT] = {};

// Makes the text of a number on first use and keeps its id in the slot, so later page builds reuse
// one string. If BmmNewString fails it returns 0, the slot stays empty and the next call tries
// again. A slot must belong to one value for good, because Value is ignored once the slot is
// filled.
EFI_STRING_ID NumberToken(IN UINTN Slot, IN UINT64 Value) {
  if (mNumberTokens[Slot] == 0) {
    // The literal is only measured: 20 digits and the terminator give 21 characters, enough for
    // any 64-bit number.
    CHAR16 Text[sizeof("18446744073709551615")];
    UnicodeSPrint(Text, sizeof(Text), u"%ld", Value);
    mNumberTokens[Slot] = BmmNewString(Text);
  }
  return mNumberTokens[Slot];
}

// One one-of of the Set COM Attributes page: options with the values 0 to
// Count - 1, Default marked.
VOID AddAttribute(IN VOID *Start, IN EFI_QUESTION_ID Base, IN UINTN Offset, IN EFI_STRING_ID Prompt,
                  IN CONST EFI_STRING_ID *Texts, IN UINTN Count, IN UINTN Default, IN UINTN Terminal) {
  // The options are collected in a handle of their own and nested into the question below. The
  // owner frees that handle on return, so it must outlive the HiiCreateOneOfOpCode call.
  OpCodeHandle Options(HiiAllocateOpCodeHandle());
  ASSERT_REPORTING(Options.Get() != NULL, "OptionsOpCodeHandle != ((void *) 0)");
  for (UINTN Index = 0; Index < Count; ++Index) {
    // The option's value is its position, so the answer block holds an index into the list and not
    // the baud rate or bit count itself.
    HiiCreateOneOfOptionOpCode(Options.Get(), Texts[Index], Index == Default ? EFI_IFR_OPTION_DEFAULT : 0,
                               EFI_IFR_TYPE_NUM_SIZE_8, Index);
  }
  // Question id and storage offset both advance by the terminal's index, one byte per terminal.
  // Terminal 2 of COMBaudRate, for example, is stored at that array's offset plus 2, which is
  // where ChangedTerminalAttribute looks for it.
  HiiCreateOneOfOpCode(Start, static_cast<EFI_QUESTION_ID>(Base + Terminal), BMM_VARSTORE_ID,
                       static_cast<UINT16>(Offset + Terminal), Prompt, Prompt, EFI_IFR_FLAG_CALLBACK,
                       EFI_IFR_NUMERIC_SIZE_1, Options.Get(), NULL);
}

}  // namespace

// Adds the check boxes to a page the caller has already begun; nothing here begins or ends it. The
// four selections below must agree on the page, and any id other than the input and output pages
// is treated as the error console.
VOID BmmBuildConsolePage(IN EFI_FORM_ID PageId, IN BMM_PRIVATE_DATA *Private, IN VOID *Start) {
  BMM_MENU_OPTION *Menu = PageId == FORM_CON_IN_ID    ? &ConsoleInpMenu
                          : PageId == FORM_CON_OUT_ID ? &ConsoleOutMenu
                                                      : &ConsoleErrMenu;
  UINT8 *Select = PageId == FORM_CON_IN_ID    ? Private->BmmFakeNvData.ConInSelect
                  : PageId == FORM_CON_OUT_ID ? Private->BmmFakeNvData.ConOutSelect
                                              : Private->BmmFakeNvData.ErrOutSelect;
  UINT16 Offset = PageId == FORM_CON_IN_ID    ? OFFSET_OF(BMM_FAKE_NV_DATA, ConInSelect)
                  : PageId == FORM_CON_OUT_ID ? OFFSET_OF(BMM_FAKE_NV_DATA, ConOutSelect)
                                              : OFFSET_OF(BMM_FAKE_NV_DATA, ErrOutSelect);
  EFI_QUESTION_ID Base = PageId == FORM_CON_IN_ID    ? CON_IN_DEVICE_QUESTION_ID
                         : PageId == FORM_CON_OUT_ID ? CON_OUT_DEVICE_QUESTION_ID
                                                     : CON_ERR_DEVICE_QUESTION_ID;
  // Box runs on through both loops, so with two console devices the first terminal gets box 2.
  // Array element, question id and storage offset all use this number and must stay in step.
  UINTN Box = 0;
  auto AddBox = [&](CONST BMM_MENU_ENTRY *Entry, BOOLEAN Selected) {
    // The menu's current state is written into the answer block as well as into the default flag,
    // replacing whatever the block held for this box.
    Select[Box] = Selected;
    HiiCreateCheckBoxOpCode(Start, static_cast<EFI_QUESTION_ID>(Base + Box), BMM_VARSTORE_ID,
                            static_cast<UINT16>(Offset + Box), Entry->DisplayStringToken, Entry->HelpStringToken,
                            EFI_IFR_FLAG_CALLBACK, Selected ? EFI_IFR_CHECKBOX_DEFAULT : 0, NULL);
    ++Box;
  };
  // The limit keeps Box inside the select array; entries beyond it get no check box.
  for (UINTN Index = 0; Index < Menu->MenuNumber && Box < BMM_MAX_ENTRIES; ++Index) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(Menu, Index);
    AddBox(Entry, static_cast<BMM_CONSOLE_CONTEXT *>(Entry->Context)->IsSelected);
  }
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber && Box < BMM_MAX_ENTRIES; ++Index) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(&SerialTerminalMenu, Index);
    auto *Terminal = static_cast<BMM_TERMINAL_CONTEXT *>(Entry->Context);
    // One terminal can serve several consoles, so it has a separate flag for each of the three
    // pages.
    AddBox(Entry, PageId == FORM_CON_IN_ID    ? Terminal->InConIn
                  : PageId == FORM_CON_OUT_ID ? Terminal->InConOut
                                              : Terminal->InErrOut);
  }
}

VOID BmmBuildTerminalListPage(IN BMM_PRIVATE_DATA *Private) {
  Private->CommitOffered = TRUE;
  VOID *Start = BmmBeginPage(Private);
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; ++Index) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(&SerialTerminalMenu, Index);
    // Every entry leads to the same form, so the question id alone tells which terminal was
    // picked: the terminal's index is the id less TERMINAL_OPTION_OFFSET.
    HiiCreateGotoOpCode(Start, FORM_CON_COM_SETUP_ID, Entry->DisplayStringToken, STR_NULL_STRING, EFI_IFR_FLAG_CALLBACK,
                        static_cast<EFI_QUESTION_ID>(TERMINAL_OPTION_OFFSET + Index));
  }
  BmmEndPage(Private);
}

// Builds the six line setting questions for the terminal in CurrentTerminal, which must be set
// beforehand.
VOID BmmBuildComAttributePage(IN BMM_PRIVATE_DATA *Private) {
  UINTN Terminal = Private->CurrentTerminal;
  // The index must name a terminal in the menu and also fit the per-terminal answer arrays. The
  // test comes before BmmBeginPage, so a bad index leaves no page half built.
  if (Terminal >= SerialTerminalMenu.MenuNumber || Terminal >= BMM_MAX_ENTRIES) {
    return;
  }
  Private->CommitOffered = TRUE;
  VOID *Start = BmmBeginPage(Private);
  EFI_STRING_ID Baud[BMM_BAUD_RATE_COUNT];
  for (UINTN Index = 0; Index < BMM_BAUD_RATE_COUNT; ++Index) {
    Baud[Index] = NumberToken(Index, BaudRateList[Index]);
  }
  EFI_STRING_ID Data[BMM_DATA_BITS_COUNT];
  for (UINTN Index = 0; Index < BMM_DATA_BITS_COUNT; ++Index) {
    // Data bit texts use the slots behind the baud rates; sharing slots would show a baud rate as
    // a bit count.
    Data[Index] = NumberToken(BMM_BAUD_RATE_COUNT + Index, DataBitsList[Index]);
  }
  // The position in each of these lists is the value stored for the answer, so reordering one
  // changes the meaning of answers. The count passed to AddAttribute must not exceed the list's
  // length, since it reads that many ids.
  CONST EFI_STRING_ID Parity[] = {STR_COM_PAR_NONE, STR_COM_PAR_EVEN, STR_COM_PAR_ODD, STR_COM_PAR_MARK,
                                  STR_COM_PAR_SPACE};
  CONST EFI_STRING_ID Stop[] = {STR_COM_ONE_STOP_BIT, STR_COM_ONE_FIVE_STOP_BITS, STR_COM_TWO_STOP_BITS};
  CONST EFI_STRING_ID Types[] = {STR_COM_TYPE_0, STR_COM_TYPE_1, STR_COM_TYPE_2, STR_COM_TYPE_3, STR_COM_TYPE_4};
  CONST EFI_STRING_ID Flow[] = {STR_NONE_FLOW_CONTROL, STR_HARDWARE_FLOW_CONTROL};
  AddAttribute(Start, COM_BAUD_RATE_QUESTION_ID, OFFSET_OF(BMM_FAKE_NV_DATA, COMBaudRate), STR_COM_BAUD_RATE, Baud,
               BMM_BAUD_RATE_COUNT, 0, Terminal);
  // The default is a position too: 3 marks the fourth entry of DataBitsList, while the other five
  // questions default to their first entry.
  AddAttribute(Start, COM_DATA_RATE_QUESTION_ID, OFFSET_OF(BMM_FAKE_NV_DATA, COMDataRate), STR_COM_DATA_BITS, Data,
               BMM_DATA_BITS_COUNT, 3, Terminal);
  AddAttribute(Start, COM_PARITY_QUESTION_ID, OFFSET_OF(BMM_FAKE_NV_DATA, COMParity), STR_COM_PARITY, Parity,
               BMM_PARITY_COUNT, 0, Terminal);
  AddAttribute(Start, COM_STOP_BITS_QUESTION_ID, OFFSET_OF(BMM_FAKE_NV_DATA, COMStopBits), STR_COM_STOP_BITS, Stop,
               BMM_STOP_BITS_COUNT, 0, Terminal);
  AddAttribute(Start, COM_TERMINAL_QUESTION_ID, OFFSET_OF(BMM_FAKE_NV_DATA, COMTermType), STR_COM_TERMI_TYPE, Types,
               BMM_TERMINAL_TYPE_COUNT, 0, Terminal);
  AddAttribute(Start, COM_FLOWCONTROL_QUESTION_ID, OFFSET_OF(BMM_FAKE_NV_DATA, COMFlowCtrl), STR_COM_FLOW_CONTROL, Flow,
               2, 0, Terminal);
  BmmEndPage(Private);
}
