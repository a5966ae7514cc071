// The print engine on arbitrary format text. The first byte chooses the
// buffer's room, the next kBlock bytes are the one block every argument
// points to, and the rest is the format: 8-bit for AsciiVSPrint and, read
// as UCS-2, for UnicodeVSPrint and SPrintLength. Every pointer argument
// reaches that block, which ends in zeros, so it is a valid string of both
// widths, GUID and time; read as a number or a width, the pointer is
// simply a large value. A format may read at most one argument per '%'
// and per '*', so the fuzzer passes that many and no format reads past
// them. Properties: nothing is written outside the buffer, the output is
// terminated where the returned length says, and it is exactly the start
// of what counting says the whole text is.
#include <HostPkg/FuzzMachine.h>
#include <Library/PrintLib.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBlock = 32;
constexpr size_t kArguments = 48;

using Entry = UINTN (*)(void *Buffer, UINTN Size, const void *Format, va_list Marker);

UINTN Unicode(void *Buffer, UINTN Size, const void *Format, va_list Marker) {
  return UnicodeVSPrint((CHAR16 *)Buffer, Size, (const CHAR16 *)Format, Marker);
}
UINTN Ascii(void *Buffer, UINTN Size, const void *Format, va_list Marker) {
  return AsciiVSPrint((CHAR8 *)Buffer, Size, (const CHAR8 *)Format, Marker);
}
UINTN Count(void *, UINTN, const void *Format, va_list Marker) {
  return SPrintLength((const CHAR16 *)Format, Marker);
}

// Calls Form with kArguments copies of Argument.
UINTN Call(Entry Form, void *Buffer, UINTN Size, const void *Format, const void *Argument, ...) {
  va_list Marker;
  va_start(Marker, Argument);
  UINTN Result = Form(Buffer, Size, Format, Marker);
  va_end(Marker);
  return Result;
}

#define ARGUMENTS8(A) A, A, A, A, A, A, A, A
#define ARGUMENTS48(A) ARGUMENTS8(A), ARGUMENTS8(A), ARGUMENTS8(A), ARGUMENTS8(A), ARGUMENTS8(A), ARGUMENTS8(A)

template <typename Char>
bool ReadsWithinTheArguments(const std::vector<Char> &Format) {
  size_t Reads = 0;
  for (Char Each : Format) {
    Reads += Each == '%' || Each == '*';
  }
  return Reads <= kArguments;
}

// Prints Format into a buffer of Room characters of Char; returns the text.
template <typename Char>
std::vector<Char> Print(Entry Form, const void *Format, const void *Argument, size_t Room, UINTN &Returned) {
  std::vector<Char> Buffer(Room);  // exact: any write past it is a report
  Returned = Call(Form, Buffer.data(), Room * sizeof(Char), Format, ARGUMENTS48(Argument));
  if (Room == 0) {
    Host::FuzzCheck(Returned == 0);
    return {};
  }
  Host::FuzzCheck(Returned < Room && Buffer[Returned] == 0);
  Buffer.resize(Returned);
  return Buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1 + kBlock) {
    return 0;
  }
  Host::FuzzMachine();
  size_t Room = Data[0];
  alignas(16) UINT8 Block[kBlock + sizeof(CHAR16)] = {};
  std::memcpy(Block, Data + 1, kBlock);
  const UINT8 *Text = Data + 1 + kBlock;
  size_t TextSize = Size - 1 - kBlock;

  // Formats end at their first zero, as the engine reads them.
  std::vector<CHAR8> Narrow;
  for (size_t Index = 0; Index < TextSize && Text[Index] != 0; Index++) {
    Narrow.push_back((CHAR8)Text[Index]);
  }
  std::vector<CHAR16> Wide;
  for (size_t Index = 0; Index + 1 < TextSize; Index += 2) {
    CHAR16 Each = (CHAR16)(Text[Index] | Text[Index + 1] << 8);
    if (Each == 0) {
      break;
    }
    Wide.push_back(Each);
  }
  if (!ReadsWithinTheArguments(Narrow) || !ReadsWithinTheArguments(Wide)) {
    return 0;
  }
  Narrow.push_back(0);
  Wide.push_back(0);

  UINTN Returned = 0;
  Print<CHAR8>(Ascii, Narrow.data(), Block, Room, Returned);
  std::vector<CHAR16> Printed = Print<CHAR16>(Unicode, Wide.data(), Block, Room, Returned);
  UINTN Counted = Call(Count, nullptr, 0, Wide.data(), ARGUMENTS48((const void *)Block));
  if (Room != 0) {
    Host::FuzzCheck(Returned == (Counted < Room - 1 ? Counted : Room - 1));
    // The whole text, when it fits, is what a cut buffer starts with.
    std::vector<CHAR16> Whole = Print<CHAR16>(Unicode, Wide.data(), Block, 512, Returned);
    Host::FuzzCheck(std::memcmp(Whole.data(), Printed.data(), std::min(Whole.size(), Printed.size()) * 2) == 0);
  }
  return 0;
}
