// An SMBIOS table of arbitrary bytes: every structure the walk finds lies
// inside the table with its string set, each string it hands out ends
// inside that structure, and the walk ends.
#include <HostPkg/FuzzMachine.h>
#include <Library/SmbiosWalkLib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  // A copy exactly as large as the input, so that any read past it is seen.
  std::vector<UINT8> Table(Data, Data + Size);
  const UINT8 *Begin = Table.data();
  const UINT8 *End = Begin + Size;
  SMBIOS_TABLE_VIEW View = {Begin, End, 3, 2};
  SMBIOS_STRUCTURE_VIEW Structure;
  size_t Count = 0;
  for (const UINT8 *At = Begin; SmbiosStructureAt(View, At, &Structure) == SmbiosWalk::Found;
       At += Structure.WholeSize) {
    Host::FuzzCheck(Structure.Bytes == At && Structure.WholeSize >= 6 && Structure.Length() >= 4);
    Host::FuzzCheck(Structure.WholeSize <= static_cast<size_t>(End - At) && Structure.Length() < Structure.WholeSize);
    Host::FuzzCheck(++Count <= Size / 6);
    for (UINTN Number = 1; Number <= 255; ++Number) {
      const CHAR8 *Text = SmbiosStringByNumber(Structure, static_cast<UINT8>(Number));
      if (Text == nullptr) {
        continue;
      }
      const UINT8 *Byte = reinterpret_cast<const UINT8 *>(Text);
      Host::FuzzCheck(Byte >= At + Structure.Length() && Byte < At + Structure.WholeSize);
      while (*Byte != 0) {
        ++Byte;
        Host::FuzzCheck(Byte < At + Structure.WholeSize);
      }
    }
  }
  return 0;
}
