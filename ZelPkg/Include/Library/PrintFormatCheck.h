// Checks that a print format reads its arguments at the sizes the caller
// passes them.
//
// The format language reads 32 bits for %d, %u, %x and %X without 'l' or
// 'L', and 64 bits for everything else that takes an argument (%p, %s, %S,
// %a, %g, %t, %r, %c, the long integers and each '*'). A 32-bit value where
// 64 bits are read prints garbage in the high half; a 64-bit value where 32
// bits are read is silently cut. Neither shows in a review, so every
// formatting front takes its format as a PrintFormatString, which checks:
//
//   - a string literal (or a static constexpr array) at compile time: a
//     mismatch is a compile error naming the failed rule, at the call site;
//   - a format in a pointer or a writable buffer when the call runs, as an
//     assertion while assertions are on.
//
// A named constant format must be a `static constexpr` array (a plain
// `const` array is not readable at compile time, and a local one has no
// fixed address); to check any other array at run time instead, pass a
// pointer to it.
//
// %c takes a 32-bit argument too: only its low 16 bits are used and every
// variadic argument occupies a full 64-bit slot on both targets, so a
// character (promoted to int) prints correctly.
//
// A checked front for any C-variadic print routine, DebugPrint for one:
//
//   template <typename... Args>
//   inline VOID DebugPrintChecked(UINTN Level, Zel::AsciiFormat<Args...> Format, Args... Arguments) {
//     DebugPrint(Level, Format.Text(), Arguments...);
//   }
#pragma once

#include <Base.h>

// From <Library/DebugLib.h>, declared here so that the debug library's own
// header can include this one for its message front.
BOOLEAN EFIAPI DebugAssertEnabled(VOID);
VOID EFIAPI DebugAssert(IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description);

namespace Zel {

// Why a format and its arguments disagree.
enum class PrintFormatMismatch : UINT8 {
  None,
  TooFewArguments,
  TooManyArguments,
  ArgumentIsNot32Bits,
  ArgumentIsNot64Bits,
};

struct PrintFormatCheckResult {
  PrintFormatMismatch Mismatch;
  UINTN Argument;  // 1-based position of the argument at fault
};

// Size of an argument once "..." has promoted it: integers narrower than
// int travel as int.
template <typename T>
constexpr UINT8 PrintArgumentSize() {
  if constexpr (__is_class(T) || __is_union(T)) {
    return sizeof(T);
  } else {
    return sizeof(T) < sizeof(int) ? sizeof(int) : sizeof(T);
  }
}

// Walks the format the way the print engine reads its directives and
// compares each argument read with the size passed.
template <typename CharT>
constexpr PrintFormatCheckResult CheckPrintFormat(const CharT *Format, const UINT8 *Sizes, UINTN Count) {
  UINTN Next = 0;
  auto take = [&](UINT8 Wanted, bool AnyInteger) -> PrintFormatCheckResult {
    if (Next >= Count) {
      return {PrintFormatMismatch::TooFewArguments, Next + 1};
    }
    UINT8 Size = Sizes[Next++];
    if (Size == Wanted || (AnyInteger && (Size == 4 || Size == 8))) {
      return {PrintFormatMismatch::None, 0};
    }
    return {Wanted == 4 ? PrintFormatMismatch::ArgumentIsNot32Bits : PrintFormatMismatch::ArgumentIsNot64Bits, Next};
  };
  if (Format == nullptr) {
    return {PrintFormatMismatch::None, 0};
  }
  for (UINTN Index = 0; Format[Index] != 0; Index++) {
    if (Format[Index] != '%') {
      continue;
    }
    bool Long = false;
    bool Done = false;
    while (!Done) {
      CharT Character = Format[++Index];
      PrintFormatCheckResult Result{PrintFormatMismatch::None, 0};
      switch (Character) {
        case 0:
          // The directive ends with the format; the outer loop stops here.
          Index--;
          Done = true;
          break;
        case '.':
        case '-':
        case '+':
        case ' ':
        case ',':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          break;
        case 'l':
        case 'L':
          Long = true;
          break;
        case '*':
          Result = take(8, false);
          break;
        case 'd':
        case 'u':
        case 'x':
        case 'X':
          Result = take(Long ? 8 : 4, false);
          Done = true;
          break;
        case 'c':
          Result = take(8, true);
          Done = true;
          break;
        case 'p':
        case 's':
        case 'S':
        case 'a':
        case 'g':
        case 't':
        case 'r':
          Result = take(8, false);
          Done = true;
          break;
        default:
          // '%', line ends and unknown conversions print text, read nothing.
          Done = true;
          break;
      }
      if (Result.Mismatch != PrintFormatMismatch::None) {
        return Result;
      }
    }
  }
  if (Next != Count) {
    return {PrintFormatMismatch::TooManyArguments, Next + 1};
  }
  return {PrintFormatMismatch::None, 0};
}

template <typename CharT, typename... Args>
constexpr PrintFormatCheckResult CheckPrintFormat(const CharT *Format) {
  constexpr UINT8 Sizes[sizeof...(Args) + 1] = {PrintArgumentSize<Args>()..., 0};
  return CheckPrintFormat(Format, Sizes, sizeof...(Args));
}

// Not constexpr on purpose: reaching one of these while checking a literal
// makes the call a compile error that names the rule and the argument.
void PrintFormatHasTooFewArguments(UINTN ArgumentNumber);
void PrintFormatHasTooManyArguments(UINTN ArgumentNumber);
void PrintFormatReads32BitsButArgumentIsNot(UINTN ArgumentNumber);
void PrintFormatReads64BitsButArgumentIsNot(UINTN ArgumentNumber);

template <typename T, typename U>
struct PrintIsSame {
  static constexpr bool Value = false;
};
template <typename T>
struct PrintIsSame<T, T> {
  static constexpr bool Value = true;
};
template <typename T>
struct PrintTypeIdentity {
  using Type = T;
};

template <typename CharT, typename... Args>
class PrintFormatString {
 public:
  template <UINTN N>
  consteval PrintFormatString(const CharT (&Literal)[N]) : Text_(Literal) {
    PrintFormatCheckResult Result = CheckPrintFormat<CharT, Args...>(Literal);
    switch (Result.Mismatch) {
      case PrintFormatMismatch::None:
        break;
      case PrintFormatMismatch::TooFewArguments:
        PrintFormatHasTooFewArguments(Result.Argument);
        break;
      case PrintFormatMismatch::TooManyArguments:
        PrintFormatHasTooManyArguments(Result.Argument);
        break;
      case PrintFormatMismatch::ArgumentIsNot32Bits:
        PrintFormatReads32BitsButArgumentIsNot(Result.Argument);
        break;
      case PrintFormatMismatch::ArgumentIsNot64Bits:
        PrintFormatReads64BitsButArgumentIsNot(Result.Argument);
        break;
    }
  }

  // A writable buffer is never a constant: checked when the call runs.
  template <UINTN N>
  PrintFormatString(CharT (&Buffer)[N]) : Text_(Buffer) {
    CheckAtRunTime();
  }

  template <typename P>
  requires(PrintIsSame<P, const CharT *>::Value || PrintIsSame<P, CharT *>::Value) PrintFormatString(P Format)
      : Text_(Format) {
    CheckAtRunTime();
  }

  const CharT *Text() const { return Text_; }

 private:
  void CheckAtRunTime() {
    if (DebugAssertEnabled()) {
      PrintFormatCheckResult Result = CheckPrintFormat<CharT, Args...>(Text_);
      if (Result.Mismatch != PrintFormatMismatch::None) {
        DebugAssert(__FILE__, __LINE__, "print format matches the size of each argument");
      }
    }
  }

  const CharT *Text_;
};

// Format parameters of the fronts: the argument types come from the
// arguments alone, never from the format.
template <typename... Args>
using UnicodeFormat = PrintFormatString<CHAR16, typename PrintTypeIdentity<Args>::Type...>;
template <typename... Args>
using AsciiFormat = PrintFormatString<CHAR8, typename PrintTypeIdentity<Args>::Type...>;

}  // namespace Zel
