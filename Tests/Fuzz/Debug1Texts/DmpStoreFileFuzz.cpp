// The save-file check of dmpstore on arbitrary files: whatever it accepts
// walks record by record to exactly the file's end, every name ends in its
// only NUL, and nothing outside the file is read.
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C++" {
#include "DmpStore.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  // Exactly the input, so a read past it is seen.
  std::vector<UINT8> File(Data, Data + Size);
  if (!DmpStoreFileIsValid(File.data(), File.size())) {
    return 0;
  }
  size_t Offset = 0;
  while (Offset < File.size()) {
    DMP_STORE_RECORD Record;
    Host::FuzzCheck(DmpStoreParseRecord(File.data() + Offset, File.size() - Offset, &Record));
    Host::FuzzCheck(Record.NameSize >= 2 && Record.NameSize % 2 == 0);
    Host::FuzzCheck(Record.Name[Record.NameSize - 1] == 0 && Record.Name[Record.NameSize - 2] == 0);
    Offset += static_cast<size_t>(Record.Length);
  }
  Host::FuzzCheck(Offset == File.size());
  return 0;
}
