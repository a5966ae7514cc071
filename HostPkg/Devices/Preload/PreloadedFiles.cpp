// Preloaded files: reserved memory holding a file's bytes at the address the
// machine's configuration names, as a loader that ran before firmware
// leaves them.
#include <HostPkg/PreloadedFiles.h>

#include <HostPkg/Machine.h>
#include <HostPkg/Memory.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace Host {

// Places each configured FILE@ADDRESS in machine memory, claiming exactly the named pages as
// reserved before copying the bytes in. The first bad entry ends the run with an exception naming
// it, and files placed before it stay.
void PreloadFiles(Machine &M) {
  for (const std::string &Spec : M.Config().Preloads) {
    size_t At = Spec.rfind('@');
    auto Fail = [&](const std::string &Why) { throw std::runtime_error("preloaded file '" + Spec + "': " + Why); };
    if (At == std::string::npos || At == 0) {
      Fail("expected FILE@ADDRESS");
    }
    size_t Used = 0;
    EFI_PHYSICAL_ADDRESS Address = 0;
    try {
      Address = std::stoull(Spec.substr(At + 1), &Used, 16);
    } catch (const std::exception &) {
      Fail("the address is not a hexadecimal number");
    }
    // Used counts the characters parsed, so "1000zz" stops at 4 of 6 and is refused.
    if (Used != Spec.size() - At - 1 || (Address & (EFI_PAGE_SIZE - 1)) != 0) {
      Fail("the address is not a page-aligned hexadecimal number");
    }
    std::ifstream File(Spec.substr(0, At), std::ios::binary);
    if (!File) {
      Fail("cannot read the file");
    }
    std::vector<char> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    UINTN Pages = (Bytes.size() + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
    // An empty file needs no pages and is refused here too.
    if (Pages == 0 ||
        M.Memory().AllocatePages(AllocateAddress, EfiReservedMemoryType, Pages, &Address) != EFI_SUCCESS) {
      Fail("no free RAM of that size at that address");
    }
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(Address)), Bytes.data(), Bytes.size());
  }
}

}  // namespace Host
