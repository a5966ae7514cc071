// How the display engine's pages look: the page frame, the key-help bar and
// hot-key help, the status line, centred popup dialogs, the save question,
// the text colours, and the text output routines every drawing goes
// through. The engine draws no frame, bar or dialog of its own.
#pragma once

#include <Uefi.h>
#include <Protocol/DisplayProtocol.h>
#include <Protocol/SimpleTextOut.h>

// Status line messages.
#define NOTHING_TO_DISPLAY_MESSAGE 0
#define INPUT_ERROR_MESSAGE 1
#define CONFIGURATION_CHANGED_MESSAGE 2

// Page styles.
#define PAGE_STYLE_NORMAL 1
#define PAGE_STYLE_FRONT_PAGE 2

// Sets the screen up for a form and returns the statement area; refuses
// NULL arguments and browser dimensions the page cannot be laid out in.
EFI_STATUS EFIAPI DrawPageFrame(IN FORM_DISPLAY_FORM *FormData, OUT EFI_SCREEN_DESCRIPTOR *ScreenForStatement);
// Attribute 0x07 and a cleared screen; the next frame redraws everything.
VOID EFIAPI ClearPage(VOID);
// The key help for the highlighted statement (NULL when there is none);
// Selected while it is being edited.
VOID EFIAPI DrawKeyHelpBar(IN FORM_DISPLAY_FORM *FormData, IN FORM_DISPLAY_STATEMENT *Statement OPTIONAL,
                           IN BOOLEAN Selected);
VOID EFIAPI DrawStatusLine(IN UINT8 MessageType, IN BOOLEAN State);
// A centred box of the lines that follow Key (ending with NULL); with Key,
// waits for one key stroke into it.
VOID EFIAPI ShowPopupDialog(OUT EFI_INPUT_KEY *Key OPTIONAL, ...);
VOID EFIAPI ShowPopupDialogLines(OUT EFI_INPUT_KEY *Key OPTIONAL, IN VA_LIST Lines);
// Asks whether to save changes on leaving: a BROWSER_ACTION word.
UINTN EFIAPI ConfirmSave(VOID);
BOOLEAN EFIAPI EscLeavesForm(VOID);
UINT64 EFIAPI FormTimeoutSeconds(IN FORM_DISPLAY_FORM *FormData);

// Print at a position ((UINTN)-1 for both: at the cursor), filled with
// spaces to Width columns; glyph-width marks switch narrow and wide output.
// Each returns the characters printed.
UINTN EFIAPI PrintTextAt(IN UINTN Column, IN UINTN Row, IN CONST CHAR16 *String);
UINTN EFIAPI PrintTextAtWidth(IN UINTN Column, IN UINTN Row, IN CONST CHAR16 *String, IN UINTN Width);
UINTN EFIAPI PrintCharAtPos(IN UINTN Column, IN UINTN Row, IN CHAR16 Character);
VOID EFIAPI BlankLines(IN UINTN LeftColumn, IN UINTN RightColumn, IN UINTN TopRow, IN UINTN BottomRow,
                       IN UINTN TextAttribute);
EFI_STATUS EFIAPI WaitForKeyStroke(OUT EFI_INPUT_KEY *Key);
// 2 x the display columns of String + 2 (wide glyphs count two columns).
UINTN EFIAPI LibStringWidth(IN CONST CHAR16 *String);

UINT8 EFIAPI PopupTextAttr(VOID);
UINT8 EFIAPI PopupInverseAttr(VOID);
UINT8 EFIAPI PickListAttr(VOID);
UINT8 EFIAPI ArrowAttr(VOID);
UINT8 EFIAPI InfoTextAttr(VOID);
UINT8 EFIAPI HelpTextAttr(VOID);
UINT8 EFIAPI GrayedTextAttr(VOID);
UINT8 EFIAPI HighlightTextAttr(VOID);
UINT8 EFIAPI FieldTextAttr(VOID);
UINT8 EFIAPI SubtitleTextAttr(VOID);

EFI_STATUS EFIAPI CustomizedDisplayLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI CustomizedDisplayLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
