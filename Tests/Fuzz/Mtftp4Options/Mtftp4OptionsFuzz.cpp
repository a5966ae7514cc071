// Any bytes after an OACK opcode: ParseOptions returns pairs whose strings
// end inside the packet, as many as a plain count of terminators allows,
// and the option reader keeps every value it accepts within its range.
#include <HostPkg/FuzzMachine.h>

#include "Mtftp4Option.h"

#include <Library/MemoryAllocationLib.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size > 65536) {
    return 0;
  }
  std::vector<UINT8> Packet = {0, 6};
  Packet.insert(Packet.end(), Data, Data + Size);
  UINT32 Count = 0;
  EFI_MTFTP4_OPTION *List = nullptr;
  const EFI_STATUS Status = Mtftp4ParseOptionsPacket(
      static_cast<UINT32>(Packet.size()), reinterpret_cast<EFI_MTFTP4_PACKET *>(Packet.data()), &Count, &List);
  Host::FuzzCheck(Status == EFI_SUCCESS || Status == EFI_NOT_FOUND || Status == EFI_PROTOCOL_ERROR);
  size_t Terminators = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    Terminators += Data[Index] == 0;
  }
  if (Status == EFI_SUCCESS) {
    Host::FuzzCheck(Count * 2 == Terminators && Data[Size - 1] == 0);
    const UINT8 *End = Packet.data() + Packet.size();
    for (UINT32 Index = 0; Index < Count; Index++) {
      for (const UINT8 *Text : {List[Index].OptionStr, List[Index].ValueStr}) {
        Host::FuzzCheck(Text >= Packet.data() + 2 && Text < End);
        Host::FuzzCheck(std::memchr(Text, 0, End - Text) != nullptr);
      }
    }
    MTFTP4_OPTION Read;
    if (Mtftp4ReadOptions(List, Count, FALSE, &Read) == EFI_SUCCESS) {
      Host::FuzzCheck((Read.Exist & MTFTP4_BLKSIZE_EXIST) == 0 ||
                      (Read.BlkSize >= MTFTP4_MIN_BLKSIZE && Read.BlkSize <= MTFTP4_MAX_BLKSIZE));
      Host::FuzzCheck((Read.Exist & MTFTP4_TIMEOUT_EXIST) == 0 ||
                      (Read.Timeout >= MTFTP4_MIN_TIMEOUT && Read.Timeout <= MTFTP4_MAX_TIMEOUT));
    }
    FreePool(List);
  }
  return 0;
}
