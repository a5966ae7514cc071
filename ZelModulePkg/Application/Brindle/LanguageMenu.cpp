// The front page's language choice: one option per code of
// "PlatformLangCodes", each named in its own language, and the write of
// "PlatformLang" when one is chosen.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "FrontPage.h"

namespace {

constexpr CHAR8 kDefaultLanguageCodes[] = "en;fr;en-US;fr-FR";

CHAR8 *gLanguageString = NULL;         // ";"-separated codes, terminated
EFI_STRING_ID *gLanguageToken = NULL;  // each code's name, 0 after the last
UINT8 gCurrentLanguageIndex = 0;

// A terminated pool copy of Size bytes of Data, which need not end in NUL.
CHAR8 *TerminatedCopy(IN CONST VOID *Data, IN UINTN Size) {
  auto *Copy = static_cast<CHAR8 *>(AllocateZeroPool(Size + 1));
  if (Copy != NULL) {
    CopyMem(Copy, Data, Size);
  }
  return Copy;
}

// "PlatformLangCodes" within the size it has, or the built-in list.
CHAR8 *ReadLanguageCodes(VOID) {
  UINTN Size = 0;
  Zel::PoolPtr<VOID> Codes;
  if (!EFI_ERROR(GetGlobalVariableAllocated(u"PlatformLangCodes", Codes.Out(), &Size)) && Codes) {
    return TerminatedCopy(Codes.Get(), Size);
  }
  return TerminatedCopy(kDefaultLanguageCodes, sizeof(kDefaultLanguageCodes) - 1);
}

// The language's own name for itself in the front page's strings, or its
// code when the package has none in that language.
CHAR16 *LanguageName(IN EFI_HII_HANDLE HiiHandle, IN CONST CHAR8 *Code) {
  UINTN Size = 0;
  CHAR16 Probe = 0;
  if (gHiiString->GetString(gHiiString, Code, HiiHandle, STR_LANGUAGE_NAME, &Probe, &Size, NULL) ==
      EFI_BUFFER_TOO_SMALL) {
    auto *Name = static_cast<CHAR16 *>(AllocateZeroPool(Size));
    if (Name != NULL &&
        !EFI_ERROR(gHiiString->GetString(gHiiString, Code, HiiHandle, STR_LANGUAGE_NAME, Name, &Size, NULL))) {
      return Name;
    }
    if (Name != NULL) {
      FreePool(Name);
    }
  }
  const UINTN Length = AsciiStrLen(Code) + 1;
  auto *Name = static_cast<CHAR16 *>(AllocateZeroPool(Length * sizeof(CHAR16)));
  if (Name != NULL) {
    AsciiStrToUnicodeStrS(Code, Name, Length);
  }
  return Name;
}

UINTN CountLanguageCodes(IN CHAR8 *Codes, IN CHAR8 *Code, IN UINTN CodeSize) {
  UINTN Count = 0;
  for (CHAR8 *Cursor = Codes; *Cursor != '\0'; ++Count) {
    NextLanguageCode(&Cursor, Code, CodeSize);
  }
  return Count;
}

// The names are made once for each front page package: the menu may be
// built again, but the strings it adds stay in the package.
VOID MakeLanguageTokens(IN EFI_HII_HANDLE HiiHandle, IN CHAR8 *Code, IN UINTN CodeSize) {
  const UINTN Count = CountLanguageCodes(gLanguageString, Code, CodeSize);
  gLanguageToken = static_cast<EFI_STRING_ID *>(AllocateZeroPool((Count + 1) * sizeof(EFI_STRING_ID)));
  ASSERT_NOT_NULL(gLanguageToken);
  CHAR8 *Cursor = gLanguageString;
  for (UINTN Index = 0; Index < Count; ++Index) {
    NextLanguageCode(&Cursor, Code, CodeSize);
    Zel::PoolPtr<CHAR16> Name(LanguageName(HiiHandle, Code));
    ASSERT_NOT_NULL(Name.Get());
    gLanguageToken[Index] = HiiSetString(HiiHandle, 0, Name.Get(), NULL);
  }
}

}  // namespace

VOID NextLanguageCode(IN OUT CHAR8 **Cursor, OUT CHAR8 *Code, IN UINTN CodeSize) {
  ASSERT(Cursor != NULL && *Cursor != NULL && Code != NULL && CodeSize > 0);
  UINTN Length = 0;
  CHAR8 *At = *Cursor;
  for (; *At != '\0' && *At != ';'; ++At) {
    if (Length + 1 < CodeSize) {
      Code[Length++] = *At;
    }
  }
  Code[Length] = '\0';
  *Cursor = *At == ';' ? At + 1 : At;
}

UINT8 CurrentLanguageIndex(VOID) {
  return gCurrentLanguageIndex;
}

VOID CreateLanguageMenu(IN EFI_HII_HANDLE HiiHandle, IN VOID *StartOpCodeHandle) {
  Zel::PoolPtr<CHAR8> CurrentLang;
  GetGlobalVariableAllocated(u"PlatformLang", reinterpret_cast<VOID **>(CurrentLang.Out()), NULL);
  if (gLanguageString != NULL) {
    FreePool(gLanguageString);
  }
  gLanguageString = ReadLanguageCodes();
  ASSERT_NOT_NULL(gLanguageString);
  // No code is longer than the whole list.
  const UINTN CodeSize = AsciiStrSize(gLanguageString);
  Zel::PoolPtr<CHAR8> Code(static_cast<CHAR8 *>(AllocateZeroPool(CodeSize)));
  ASSERT_NOT_NULL(Code.Get());
  if (gLanguageToken == NULL) {
    MakeLanguageTokens(HiiHandle, Code.Get(), CodeSize);
  }

  Zel::Owner<VOID *, HiiFreeOpCodeHandle> Options(HiiAllocateOpCodeHandle());
  ASSERT_NOT_NULL(Options.Get());
  CHAR8 *Cursor = gLanguageString;
  for (UINT8 Index = 0; *Cursor != '\0' && gLanguageToken[Index] != 0; ++Index) {
    NextLanguageCode(&Cursor, Code.Get(), CodeSize);
    UINT8 Flags = 0;
    if (CurrentLang && AsciiStrCmp(Code.Get(), CurrentLang.Get()) == 0) {
      Flags = EFI_IFR_OPTION_DEFAULT;
      gCurrentLanguageIndex = Index;
    }
    HiiCreateOneOfOptionOpCode(Options.Get(), gLanguageToken[Index], Flags, EFI_IFR_TYPE_NUM_SIZE_8, Index);
  }
  HiiCreateOneOfOpCode(StartOpCodeHandle, FRONT_PAGE_LANGUAGE_QUESTION, 0, 0, STR_SELECT_LANGUAGE,
                       STR_SELECT_LANGUAGE_HELP, EFI_IFR_FLAG_CALLBACK, EFI_IFR_NUMERIC_SIZE_1, Options.Get(), NULL);
}

VOID FreeLanguageMenu(VOID) {
  if (gLanguageString != NULL) {
    FreePool(gLanguageString);
    gLanguageString = NULL;
  }
  if (gLanguageToken != NULL) {
    FreePool(gLanguageToken);
    gLanguageToken = NULL;
  }
}

EFI_STATUS SetPlatformLanguageFromMenu(IN EFI_IFR_TYPE_VALUE *Value) {
  const UINTN CodeSize = AsciiStrSize(gLanguageString);
  Zel::PoolPtr<CHAR8> Code(static_cast<CHAR8 *>(AllocateZeroPool(CodeSize)));
  if (!Code) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR8 *Cursor = gLanguageString;
  for (UINT8 Index = 0; Index <= Value->u8; ++Index) {
    if (*Cursor == '\0') {
      return EFI_INVALID_PARAMETER;
    }
    NextLanguageCode(&Cursor, Code.Get(), CodeSize);
  }
  gCurrentLanguageIndex = Value->u8;
  if (EFI_ERROR(
          gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid,
                           EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                           AsciiStrSize(Code.Get()), Code.Get()))) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}
