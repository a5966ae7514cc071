// The format/argument size check behind the print fronts.
#include <gtest/gtest.h>

#include <vector>

#include <Uefi.h>
#include <Library/PrintFormatCheck.h>

namespace {

using Zel::CheckPrintFormat;
using Zel::PrintFormatMismatch;

// One row: a format, the byte sizes of the arguments passed with it, and the expected verdict.
// Argument counts from 1 and is 0 when nothing mismatches; for a count error it is the first
// missing or first surplus argument, so "%d %d" with one size expects 2.
struct CheckCase {
  const char *Format;
  std::vector<UINT8> Sizes;
  PrintFormatMismatch Mismatch;
  UINTN Argument;
};

// A star takes an 8-byte argument of its own ahead of the value it modifies. In "%.*s" with sizes
// 8 and 4, the precision uses the first and the string pointer fails as argument 2. "%%d" consumes
// nothing, as the pair is a literal percent sign, so its one argument is surplus.
TEST(PrintFormatCheck, EachConversionWantsTheSizeItReads) {
  const CheckCase Cases[] = {
      {"no conversions", {}, PrintFormatMismatch::None, 0},
      {"%% %q %\n %B %", {}, PrintFormatMismatch::None, 0},
      {"%d %u %x %X", {4, 4, 4, 4}, PrintFormatMismatch::None, 0},
      {"%ld %Lu %lx %LX", {8, 8, 8, 8}, PrintFormatMismatch::None, 0},
      {"%p %s %S %a %g %t %r", {8, 8, 8, 8, 8, 8, 8}, PrintFormatMismatch::None, 0},
      {"%-08.3ld %,+ d", {8, 4}, PrintFormatMismatch::None, 0},
      {"%*.*s", {8, 8, 8}, PrintFormatMismatch::None, 0},
      // A character promoted to int prints right: only 16 bits are used.
      {"%c%c", {4, 8}, PrintFormatMismatch::None, 0},
      {"%d", {8}, PrintFormatMismatch::ArgumentIsNot32Bits, 1},
      {"%a %x", {8, 8}, PrintFormatMismatch::ArgumentIsNot32Bits, 2},
      {"%lx", {4}, PrintFormatMismatch::ArgumentIsNot64Bits, 1},
      {"%r", {4}, PrintFormatMismatch::ArgumentIsNot64Bits, 1},
      {"%s", {4}, PrintFormatMismatch::ArgumentIsNot64Bits, 1},
      {"%*d", {4, 4}, PrintFormatMismatch::ArgumentIsNot64Bits, 1},
      {"%.*s", {8, 4}, PrintFormatMismatch::ArgumentIsNot64Bits, 2},
      {"%c", {2}, PrintFormatMismatch::ArgumentIsNot64Bits, 1},
      {"%d %d", {4}, PrintFormatMismatch::TooFewArguments, 2},
      {"%*", {}, PrintFormatMismatch::TooFewArguments, 1},
      {"%d", {4, 4}, PrintFormatMismatch::TooManyArguments, 2},
      {"%%d", {4}, PrintFormatMismatch::TooManyArguments, 1},
  };
  for (const CheckCase &Case : Cases) {
    Zel::PrintFormatCheckResult Narrow = CheckPrintFormat(Case.Format, Case.Sizes.data(), Case.Sizes.size());
    EXPECT_EQ(Narrow.Mismatch, Case.Mismatch) << Case.Format;
    EXPECT_EQ(Narrow.Argument, Case.Argument) << Case.Format;
    // Widening character by character is enough because the formats are plain ASCII; both
    // character widths must then reach the same verdict.
    std::u16string Wide(Case.Format, Case.Format + std::char_traits<char>::length(Case.Format));
    Zel::PrintFormatCheckResult FromWide = CheckPrintFormat(Wide.c_str(), Case.Sizes.data(), Case.Sizes.size());
    EXPECT_EQ(FromWide.Mismatch, Case.Mismatch) << Case.Format;
  }
}

// Types narrower than int pass through a variadic call as int, so a 1-byte BOOLEAN and a 2-byte
// CHAR16 both count as 4.
TEST(PrintFormatCheck, ArgumentSizesAreTakenAfterPromotion) {
  EXPECT_EQ(Zel::PrintArgumentSize<BOOLEAN>(), 4);
  EXPECT_EQ(Zel::PrintArgumentSize<CHAR16>(), 4);
  EXPECT_EQ(Zel::PrintArgumentSize<UINT16>(), 4);
  EXPECT_EQ(Zel::PrintArgumentSize<INT32>(), 4);
  EXPECT_EQ(Zel::PrintArgumentSize<UINTN>(), 8);
  EXPECT_EQ(Zel::PrintArgumentSize<EFI_STATUS>(), 8);
  EXPECT_EQ(Zel::PrintArgumentSize<const CHAR8 *>(), 8);
}

// The compile-time path: the same walk runs in a constant expression.
static_assert(CheckPrintFormat<CHAR16, UINT32, const CHAR16 *>(u"%x %s").Mismatch == PrintFormatMismatch::None);
// The sizes come from the template's type arguments: UINT32 supplies 4 bytes where "%lx" reads 8.
// A different verdict here breaks the build.
static_assert(CheckPrintFormat<CHAR8, UINT32>("%lx").Mismatch == PrintFormatMismatch::ArgumentIsNot64Bits);

}  // namespace
