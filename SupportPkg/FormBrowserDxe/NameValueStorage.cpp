// Name/value varstores: every question's value is an element of its own,
// "&NAME=value", named by a string of the formset, its value in hex digits
// with the most significant first, as the UEFI specification's
// configuration strings carry them.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Visits the questions of all forms in list order, skipping those of another varstore and those
// without a name. NameValueElements counts in one walk and writes in a second, so both must select
// the same questions.
template <typename Visit>
VOID ForEachValue(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage, Visit Each) {
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
      if (Statement->Storage == Storage && Statement->ValueName != NULL) {
        Each(Statement);
      }
    }
  }
}

// Compares the question's bytes in the edit buffer with the same range of Original.
// Statement->Storage must be set, which ForEachValue's filter ensures for its visitors.
BOOLEAN Changed(BROWSER_STATEMENT *Statement) {
  BROWSER_STORAGE *Storage = Statement->Storage;
  return CompareMem(Storage->EditBuffer + Statement->VarOffset, Storage->Original + Statement->VarOffset,
                    Statement->Width) != 0;
}

INTN HexDigit(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return -1;
}

// The value after "NAME=" at the start of Results or after an "&".
CONST CHAR16 *FindValue(CONST CHAR16 *Results, CONST CHAR16 *Name) {
  UINTN NameLength = StrLen(Name);
  for (CONST CHAR16 *At = Results; *At != u'\0'; ++At) {
    // A name counts only at the start of an element and with "=" right behind it, so "Size" is not
    // found in "&BootSize=1" or in "&SizeMax=2".
    BOOLEAN Starts = At == Results || At[-1] == u'&';
    if (Starts && StrnCmp(At, Name, NameLength) == 0 && At[NameLength] == u'=') {
      return At + NameLength + 1;
    }
  }
  return NULL;
}

}  // namespace

// The first walk adds up the length, the second fills the text, which the caller must free. NULL
// means either that no question was selected or that memory ran out. With the prefix "P" and a
// two-byte question "Ab" holding 0x1F, Length is 1 + 2 + 2 + 4 = 9 and the text is "P&Ab=001f".
CHAR16 *NameValueElements(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage, IN CONST CHAR16 *Prefix,
                          IN BOOLEAN WithValues, IN BOOLEAN ChangedOnly) {
  UINTN Length = StrLen(Prefix);
  UINTN Count = 0;
  ForEachValue(FormSet, Storage, [&](BROWSER_STATEMENT *Statement) {
    if (!ChangedOnly || Changed(Statement)) {
      // "&", the name, "=" and two digits a byte.
      Length += 2 + StrLen(Statement->ValueName) + 2 * Statement->Width;
      ++Count;
    }
  });
  if (Count == 0) {
    return NULL;
  }
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Text == NULL) {
    return NULL;
  }
  StrCpyS(Text, Length + 1, Prefix);
  // End moves over zeroed memory, so the text is terminated wherever the last element stops, also
  // when the values counted in Length are left out.
  CHAR16 *End = Text + StrLen(Text);
  ForEachValue(FormSet, Storage, [&](BROWSER_STATEMENT *Statement) {
    if (ChangedOnly && !Changed(Statement)) {
      return;
    }
    *End++ = u'&';
    UINTN NameLength = StrLen(Statement->ValueName);
    CopyMem(End, Statement->ValueName, NameLength * sizeof(CHAR16));
    End += NameLength;
    if (WithValues) {
      *End++ = u'=';
      CONST UINT8 *Bytes = QuestionBytes(Statement);
      // The bytes are stored lowest first, so counting down from Width puts the highest digits in
      // front.
      for (UINTN Index = Statement->Width; Index > 0; --Index) {
        *End++ = u"0123456789abcdef"[Bytes[Index - 1] >> 4];
        *End++ = u"0123456789abcdef"[Bytes[Index - 1] & 0xF];
      }
    }
  });
  return Text;
}

// A question whose name is missing from Results keeps its bytes. The first bad value stops the
// later ones, but values taken before it stay in place.
EFI_STATUS NameValueTake(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage, IN CONST CHAR16 *Results) {
  EFI_STATUS Status = EFI_SUCCESS;
  ForEachValue(FormSet, Storage, [&](BROWSER_STATEMENT *Statement) {
    CONST CHAR16 *Digits = FindValue(Results, Statement->ValueName);
    if (Digits == NULL || EFI_ERROR(Status)) {
      return;
    }
    UINT64 Value = 0;
    UINTN Count = 0;
    for (; Digits[Count] != u'\0' && Digits[Count] != u'&'; ++Count) {
      INTN Digit = HexDigit(Digits[Count]);
      // The count is checked before the digit is taken: a one-byte question accepts "1f" but
      // refuses "01f", even though the extra digit is zero.
      if (Digit < 0 || Count == 2 * Statement->Width) {
        Status = EFI_INVALID_PARAMETER;
        return;
      }
      Value = (Value << 4) | static_cast<UINT64>(Digit);
    }
    if (Count == 0) {
      Status = EFI_INVALID_PARAMETER;
      return;
    }
    // Fewer digits than the width are allowed, since Value starts at zero: "5" for a two-byte
    // question stores 05 00.
    CopyMem(QuestionBytes(Statement), &Value, Statement->Width);
  });
  return Status;
}
