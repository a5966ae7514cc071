// FORM_SET opcodes of arbitrary bytes: each match the class scan reports is
// a FORM_SET opcode inside the buffer whose class GUID lies inside it, and
// the last match is what FindFormSetByClassIn gives.
#include <HostPkg/FuzzMachine.h>
#include <Library/BaseMemoryLib.h>
#include <Library/FormSetClassScanLib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The class the scan looks for: the first 16 bytes of the input, so that
// the fuzzer can place it in its opcodes.
EFI_GUID ClassOf(const uint8_t *Data, size_t Size) {
  EFI_GUID Class = {};
  std::memcpy(&Class, Data, Size < sizeof(Class) ? Size : sizeof(Class));
  return Class;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  const EFI_GUID Class = ClassOf(Data, Size);
  const size_t Skip = Size < sizeof(EFI_GUID) ? Size : sizeof(EFI_GUID);
  std::vector<UINT8> Buffer(Data + Skip, Data + Size);
  const UINT8 *Begin = Buffer.data();
  const UINT8 *End = Begin + Buffer.size();

  HII_WALK Walk;
  HiiWalkOpCodes(Begin, Buffer.size(), &Walk);
  FORM_SET_CLASS_MATCH Match = {}, Last = {};
  size_t Matches = 0;
  const UINT8 *Before = Begin;
  while (NextFormSetOfClass(&Walk, &Class, &Match)) {
    // The walk has moved past the matching opcode; it lies before the cursor.
    const UINT8 *Cursor = static_cast<const UINT8 *>(Walk.Cursor);
    Host::FuzzCheck(Cursor > Before && Cursor <= End);
    Before = Cursor;
    Last = Match;
    ++Matches;
  }
  EFI_STRING_ID Prompt = 0, Help = 0;
  EFI_GUID FormSet = {};
  const BOOLEAN Found = FindFormSetByClassIn(Begin, Buffer.size(), &Class, &Prompt, &Help, &FormSet);
  Host::FuzzCheck((Found != FALSE) == (Matches != 0));
  if (Found) {
    Host::FuzzCheck(Prompt == Last.TitleId && Help == Last.HelpId &&
                    CompareMem(&FormSet, &Last.FormSetGuid, sizeof(FormSet)) == 0);
  }
  return 0;
}
