// Case rules, case-insensitive comparison and the wildcard match.
#include <HostPkg/Collation.h>

namespace Host::Collation {

CHAR16 ToUpper(CHAR16 Char) {
  if ((Char >= u'a' && Char <= u'z') || (Char >= 0xE0 && Char <= 0xFE && Char != 0xF7)) {
    return static_cast<CHAR16>(Char - 0x20);
  }
  return Char == 0xFF ? CHAR16(0x178) : Char;
}

CHAR16 ToLower(CHAR16 Char) {
  if ((Char >= u'A' && Char <= u'Z') || (Char >= 0xC0 && Char <= 0xDE && Char != 0xD7)) {
    return static_cast<CHAR16>(Char + 0x20);
  }
  return Char == 0x178 ? CHAR16(0xFF) : Char;
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  while (*Str1 != 0 && ToUpper(*Str1) == ToUpper(*Str2)) {
    Str1++;
    Str2++;
  }
  return static_cast<INTN>(ToUpper(*Str1)) - static_cast<INTN>(ToUpper(*Str2));
}

namespace {

bool SameLetter(CHAR16 A, CHAR16 B) {
  return ToUpper(A) == ToUpper(B);
}

// A range holds Char when the character in either case lies in it, so
// [a-z] and [A-Z] both take every ASCII letter.
bool InRange(CHAR16 Char, CHAR16 Low, CHAR16 High) {
  for (CHAR16 Form : {Char, ToUpper(Char), ToLower(Char)}) {
    if (Form >= Low && Form <= High) {
      return true;
    }
  }
  return false;
}

// Matches Char against the pattern element at Pattern and sets Next past
// the element. A set without its closing ']' sets Next to nullptr: it can
// match nothing.
bool MatchElement(const CHAR16 *Pattern, CHAR16 Char, const CHAR16 *&Next) {
  if (*Pattern == u'?') {
    Next = Pattern + 1;
    return true;
  }
  if (*Pattern != u'[') {
    Next = Pattern + 1;
    return SameLetter(*Pattern, Char);
  }
  bool Found = false;
  const CHAR16 *Item = Pattern + 1;
  while (*Item != u']') {
    if (*Item == 0) {
      Next = nullptr;
      return false;
    }
    if (Item[1] == u'-' && Item[2] != 0 && Item[2] != u']') {
      Found = Found || InRange(Char, Item[0], Item[2]);
      Item += 3;
    } else {
      Found = Found || SameLetter(*Item, Char);
      Item++;
    }
  }
  Next = Item + 1;
  return Found;
}

}  // namespace

// Every element but '*' takes exactly one character, so retrying from the
// last star alone finds any match there is, in time proportional to the
// product of the lengths rather than exponential in the stars.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern) {
  const CHAR16 *Text = String;
  const CHAR16 *Pat = Pattern;
  const CHAR16 *StarPattern = nullptr;
  const CHAR16 *StarText = nullptr;
  while (*Text != 0) {
    if (*Pat == u'*') {
      while (*Pat == u'*') {
        Pat++;
      }
      StarPattern = Pat;
      StarText = Text;
      continue;
    }
    if (*Pat != 0) {
      const CHAR16 *Next = nullptr;
      bool Matched = MatchElement(Pat, *Text, Next);
      if (Next == nullptr) {
        return FALSE;
      }
      if (Matched) {
        Pat = Next;
        Text++;
        continue;
      }
    }
    if (StarPattern == nullptr) {
      return FALSE;
    }
    Pat = StarPattern;
    Text = ++StarText;
  }
  while (*Pat == u'*') {
    Pat++;
  }
  return *Pat == 0 ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; *Str != 0; Str++) {
    *Str = ToLower(*Str);
  }
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; *Str != 0; Str++) {
    *Str = ToUpper(*Str);
  }
}

}  // namespace Host::Collation
