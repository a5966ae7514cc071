// dumpfdt over a blob exactly as long as its header says, so that any read
// past the blob is an address-sanitizer report.
#include <HostPkg/FuzzMachine.h>
#include <Library/FdtLib.h>

#include <cstring>
#include <vector>

VOID DumpFdt(IN CONST VOID *Blob);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size < sizeof(FDT_HEADER) || FdtCheckHeader(Data) != 0 || FdtTotalSize(Data) > Size) {
    return 0;
  }
  std::vector<UINT8> Blob(Data, Data + FdtTotalSize(Data));
  DumpFdt(Blob.data());
  return 0;
}
