// What the display engine's two fuzz targets share: the browser's records
// of one form, the input reader, and a session that types keys into the
// form and ends with keys that leave any popup, editor and the form, so
// that one machine serves the whole run.
#pragma once

#include <HostPkg/Console.h>
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "FormDisplay.h"
#include "VelmontFuzzStrDefs.h"
}

namespace VelmontFuzz {

inline EFI_GUID kStringsGuid = {0x7e24b5c1, 0x0d3f, 0x4a86, {0xb4, 0x1e, 0x5c, 0x92, 0x6a, 0x08, 0xf3, 0x7d}};

class Reader {
 public:
  Reader(const uint8_t *Data, size_t Size) : Data_(Data), Size_(Size) {}
  bool Empty() const { return Offset_ >= Size_; }
  UINT8 Byte() { return Empty() ? 0 : Data_[Offset_++]; }
  void Fill(UINT8 *To, size_t Count) {
    for (size_t Index = 0; Index < Count; ++Index) {
      To[Index] = Byte();
    }
  }

 private:
  const uint8_t *Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

struct Kind {
  UINT8 OpCode;
  UINT8 MinLength;
  UINT8 ValueType;
};
inline constexpr Kind kKinds[] = {
    {EFI_IFR_SUBTITLE_OP, 7, 0},
    {EFI_IFR_TEXT_OP, 8, 0},
    {EFI_IFR_ONE_OF_OP, 17, 0},
    {EFI_IFR_CHECKBOX_OP, 14, EFI_IFR_TYPE_BOOLEAN},
    {EFI_IFR_NUMERIC_OP, 17, 0},
    {EFI_IFR_PASSWORD_OP, 17, EFI_IFR_TYPE_STRING},
    {EFI_IFR_ACTION_OP, 15, 0},
    {EFI_IFR_RESET_BUTTON_OP, 8, 0},
    {EFI_IFR_REF_OP, 15, 0},
    {EFI_IFR_DATE_OP, 14, EFI_IFR_TYPE_DATE},
    {EFI_IFR_TIME_OP, 14, EFI_IFR_TYPE_TIME},
    {EFI_IFR_STRING_OP, 16, EFI_IFR_TYPE_STRING},
    {EFI_IFR_ORDERED_LIST_OP, 15, EFI_IFR_TYPE_BUFFER},
    {EFI_IFR_GUID_OP, 18, 0},
};

// The browser's records of one form; they live for one input.
struct Form {
  FORM_DISPLAY_FORM Record{};
  std::deque<FORM_DISPLAY_STATEMENT> Statements;
  std::deque<FORM_DISPLAY_OPTION> Options;
  std::deque<std::vector<UINT8>> Bytes;
};

inline EFI_STATUS EFIAPI CheckPassword(FORM_DISPLAY_FORM *, FORM_DISPLAY_STATEMENT *, CHAR16 *Password) {
  // A password is set and it is "pw".
  if (Password == nullptr) {
    return EFI_SUCCESS;
  }
  if (Password[0] == CHAR_NULL) {
    return EFI_ALREADY_STARTED;
  }
  return StrCmp(Password, u"pw") == 0 ? EFI_SUCCESS : EFI_NOT_READY;
}

inline UINT8 *Keep(Form &Target, std::vector<UINT8> Bytes) {
  return Target.Bytes.emplace_back(std::move(Bytes)).data();
}

inline FORM_DISPLAY_STATEMENT &AddStatement(Form &Target, std::vector<UINT8> OpCode, FORM_DISPLAY_STATEMENT *Parent) {
  FORM_DISPLAY_STATEMENT &Statement = Target.Statements.emplace_back();
  Statement.Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
  Statement.OpCode = reinterpret_cast<EFI_IFR_OP_HEADER *>(Keep(Target, std::move(OpCode)));
  Statement.PasswordCheck = CheckPassword;
  InitializeListHead(&Statement.NestStatementList);
  InitializeListHead(&Statement.OptionListHead);
  InsertNodeAtTail(Parent != nullptr ? &Parent->NestStatementList : &Target.Record.StatementListHead,
                   &Statement.DisplayLink);
  return Statement;
}

inline VOID AddOption(Form &Target, FORM_DISPLAY_STATEMENT &Statement, UINT8 Type, UINT64 Value) {
  std::vector<UINT8> OpCode(6 + 8, 0);
  OpCode[0] = EFI_IFR_ONE_OF_OPTION_OP;
  OpCode[1] = static_cast<UINT8>(OpCode.size());
  OpCode[2] = static_cast<UINT8>(STR_T_OPT_FAST + Value % 3);
  OpCode[5] = Type;
  std::memcpy(&OpCode[6], &Value, 8);
  FORM_DISPLAY_OPTION &Option = Target.Options.emplace_back();
  Option.Signature = DISPLAY_QUESTION_OPTION_SIGNATURE;
  Option.OptionOpCode = reinterpret_cast<EFI_IFR_ONE_OF_OPTION *>(Keep(Target, std::move(OpCode)));
  InsertNodeAtTail(&Statement.OptionListHead, &Option.Link);
}

inline constexpr Host::ConsoleKey kKeys[] = {
    {SCAN_UP, CHAR_NULL, 0},        {SCAN_DOWN, CHAR_NULL, 0},
    {SCAN_LEFT, CHAR_NULL, 0},      {SCAN_RIGHT, CHAR_NULL, 0},
    {SCAN_PAGE_UP, CHAR_NULL, 0},   {SCAN_PAGE_DOWN, CHAR_NULL, 0},
    {SCAN_DELETE, CHAR_NULL, 0},    {SCAN_NULL, CHAR_CARRIAGE_RETURN, 0},
    {SCAN_NULL, CHAR_BACKSPACE, 0}, {SCAN_NULL, u' ', 0},
    {SCAN_NULL, u'+', 0},           {SCAN_NULL, u'-', 0},
    {SCAN_NULL, u'd', 0},           {SCAN_NULL, u'u', 0},
    {SCAN_NULL, u'y', 0},           {SCAN_NULL, u'n', 0},
    {SCAN_NULL, u'p', 0},           {SCAN_NULL, u'w', 0},
    {SCAN_NULL, u'g', 0},           {SCAN_F9, CHAR_NULL, 0},
};

inline void TypeKeys(Reader &In, UINTN Limit) {
  Host::ConsoleDevice &Console = Host::Machine::Current().Console();
  for (UINTN Count = 0; Count < Limit && !In.Empty(); ++Count) {
    UINT8 Byte = In.Byte();
    if (Byte >= 0xE6) {
      Console.PushKey({SCAN_NULL, static_cast<CHAR16>(u'0' + (Byte - 0xE6) % 10), 0});
    } else {
      Console.PushKey(kKeys[Byte % (sizeof(kKeys) / sizeof(kKeys[0]))]);
    }
  }
  // The way out of anything: ENTER ends a message popup or an editor, 'n'
  // refuses a question, ESC leaves an editor or pick list and then the
  // form; ENTER on the form may open an editor again, which the next ESC
  // leaves before the one after it leaves the form.
  for (int Round = 0; Round < 16; ++Round) {
    Console.PushKey({SCAN_NULL, CHAR_CARRIAGE_RETURN, 0});
    Console.PushKey({SCAN_NULL, u'n', 0});
    Console.PushKey({SCAN_ESC, CHAR_NULL, 0});
    Console.PushKey({SCAN_ESC, CHAR_NULL, 0});
  }
}

inline void DrainKeys() {
  EFI_INPUT_KEY Key;
  while (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
  }
}

inline EFI_HII_HANDLE Start() {
  Host::TestMachine &Machine = Host::FuzzMachine();
  if (InitializeFormDisplay(Machine.ImageHandle(), Machine.SystemTable()) != EFI_SUCCESS) {
    __builtin_trap();
  }
  return HiiAddPackages(&kStringsGuid, NULL, VelmontFuzzStrings, NULL);
}

// One input: the form the target builds, the keys, up to four calls as
// the browser makes them after each answer.
inline int RunInput(const uint8_t *Data, size_t Size, void (*Build)(Form &, Reader &)) {
  static EFI_HII_HANDLE Strings = Start();
  Reader In(Data, Size);
  Form Target;
  InitializeListHead(&Target.Record.StatementListHead);
  InitializeListHead(&Target.Record.StatementListOSF);
  InitializeListHead(&Target.Record.HotKeyListHead);
  Target.Record.HiiHandle = Strings;
  Target.Record.FormId = 1;
  Target.Record.FormTitle = STR_T_TITLE;
  Build(Target, In);
  TypeKeys(In, 256);
  for (int Call = 0; Call < 4; ++Call) {
    FORM_DISPLAY_USER_INPUT Input{};
    EFI_STATUS Status = FormDisplay(&Target.Record, &Input);
    if (Input.InputValue.Buffer != nullptr) {
      FreePool(Input.InputValue.Buffer);
    }
    if (EFI_ERROR(Status) || Input.Action == BROWSER_ACTION_FORM_EXIT) {
      break;
    }
  }
  DrainKeys();
  return 0;
}

}  // namespace VelmontFuzz
