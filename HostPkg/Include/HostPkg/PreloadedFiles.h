// Files a boot loader put into RAM before the firmware ran (a device tree,
// a RAM disk): each copied into reserved pages at its physical address.
#pragma once

#include <string>

namespace Host {

class Machine;

// Specs are "FILE@ADDRESS" (ADDRESS in hexadecimal with 0x, page aligned).
void PreloadFiles(Machine &M);

}  // namespace Host
