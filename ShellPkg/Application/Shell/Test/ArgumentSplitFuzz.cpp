// Argument splitting on arbitrary lines, checked against a plain reading of
// the rules: the first byte picks quote stripping, every other non-zero byte
// is one character. Whatever the line, the split matches the reference,
// keeps the arguments read before a failure, and frees everything it made.
#include <HostPkg/FuzzMachine.h>
#include <HostPkg/Memory.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C++" {
#include <Library/MemoryAllocationLib.h>

#include "ShellParametersProtocol.h"
}

namespace {

// Counts buffers without an owner as well as those of the image, so that a leak shows under
// either.
size_t PoolBuffers() {
  auto &Memory = Host::FuzzMachine().Machine().Memory();
  return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Host::FuzzMachine().ImageHandle()).size();
}

struct Reference {
  bool Unclosed = false;
  std::vector<std::u16string> Arguments;
};

// With stripping, the line a "b c" ^"d gives three arguments: a, then b c, then "d, whose escaped
// quote is kept and opens nothing.
Reference Split(std::u16string Line, bool StripQuotes) {
  auto Edge = [](char16_t Char) { return Char == u' ' || Char == u'\t'; };
  // Tabs are trimmed at the ends only. Inside the line just a space separates, so a tab between
  // two letters stays in one argument.
  while (!Line.empty() && Edge(Line.front())) {
    Line.erase(0, 1);
  }
  while (!Line.empty() && Edge(Line.back())) {
    Line.pop_back();
  }
  Reference Result;
  size_t At = 0;
  while (true) {
    while (At < Line.size() && Line[At] == u' ') {
      At++;
    }
    if (At >= Line.size()) {
      return Result;
    }
    std::u16string Argument;
    bool Quoted = false;
    while (At < Line.size()) {
      char16_t Char = Line[At];
      // A caret at the very end adds nothing and moves At one past the size, hence the >= test
      // above. Trimming came first, so a caret followed by a final space yields no space.
      if (Char == u'^') {
        if (At + 1 < Line.size()) {
          Argument += Line[At + 1];
        }
        At += 2;
      } else if (Char == u'"') {
        Quoted = !Quoted;
        if (!StripQuotes) {
          Argument += Char;
        }
        At++;
      } else if (Char == u' ' && !Quoted) {
        break;
      } else {
        Argument += Char;
        At++;
      }
    }
    // The argument still being read is dropped, while those before it stay in the result.
    if (Quoted) {
      Result.Unclosed = true;
      return Result;
    }
    Result.Arguments.push_back(Argument);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size == 0) {
    return 0;
  }
  // Only bit 0 counts: 0x01 strips quotes, 0x02 keeps them.
  BOOLEAN StripQuotes = (Data[0] & 1) != 0;
  std::u16string Line;
  for (size_t Index = 1; Index < Size; Index++) {
    if (Data[Index] != 0) {
      Line += char16_t(Data[Index]);
    }
  }

  size_t Before = PoolBuffers();
  CHAR16 **Argv = nullptr;
  UINTN Argc = 0;
  EFI_STATUS Status = SplitIntoArguments(Line.c_str(), StripQuotes, &Argv, &Argc);
  Reference Expected = Split(Line, StripQuotes != FALSE);
  Host::FuzzCheck(Status == (Expected.Unclosed ? EFI_INVALID_PARAMETER : EFI_SUCCESS));
  // Must precede the loop, which indexes the expected arguments up to Argc.
  Host::FuzzCheck(Argc == Expected.Arguments.size());
  // Only a line without characters leaves Argv null. Blanks alone give a vector with Argc 0, so
  // the release below tests Argv and not the count.
  Host::FuzzCheck(Line.empty() == (Argv == nullptr));
  for (UINTN Index = 0; Index < Argc; Index++) {
    Host::FuzzCheck(Argv[Index] != nullptr && Expected.Arguments[Index] == Argv[Index]);
    FreePool(Argv[Index]);
  }
  if (Argv != nullptr) {
    FreePool(Argv);
  }
  Host::FuzzCheck(PoolBuffers() == Before);
  return 0;
}
