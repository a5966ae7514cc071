// The pci command's parts: the class-name tables, the interpretation of a
// function's header, and that of its PCI Express registers.
#pragma once

#include <Protocol/PciRootBridgeIo.h>

#include "UefiShellDebug1CommandsLib.h"

// Sizes of the conventional and the extended configuration space.
constexpr UINTN kPciConfigSize = 0x100;
constexpr UINTN kPciExtendedSize = 0x1000;

struct PCI_CLASS_NAMES {
  CONST CHAR16 *BaseClass;
  CONST CHAR16 *SubClass;
  CONST CHAR16 *ProgIf;
};

// The root-bridge address of a function's register 0.
constexpr UINT64 PciAddress(UINT64 Bus, UINT64 Device, UINT64 Function) {
  return Bus << 24 | Device << 16 | Function << 8;
}

// Little-endian fields of a configuration-space copy.
inline UINT16 PciRead16(CONST UINT8 *Space, UINTN Offset) {
  return static_cast<UINT16>(Space[Offset] | Space[Offset + 1] << 8);
}
inline UINT32 PciRead32(CONST UINT8 *Space, UINTN Offset) {
  return static_cast<UINT32>(PciRead16(Space, Offset)) | static_cast<UINT32>(PciRead16(Space, Offset + 2)) << 16;
}

// ClassCode is base << 16 | subclass << 8 | programming interface; a level
// not in the tables stays "UNDEFINED".
VOID PciClassCodeToNames(IN UINT32 ClassCode, OUT PCI_CLASS_NAMES *Names);
// ClassCode points at the three class bytes (programming interface first).
VOID PciShowClassNames(IN CONST UINT8 *ClassCode, IN BOOLEAN IncludeProgIf);

// Interprets the 256-byte copy Config of the function at Address, sizing
// its BARs on the live function and walking its capabilities.
EFI_STATUS PciInterpretHeader(IN CONST UINT8 *Config, IN UINT64 Address, IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge,
                              IN UINT16 ExtendedSelection);

// The PCI Express capability at CapabilityOffset and the extended space:
// dumped when Selection is 0, else the extended capabilities with the id
// Selection (0xFFFF: all) interpreted.
EFI_STATUS PcieInterpretCapability(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge, IN UINT64 Address,
                                   IN UINT8 CapabilityOffset, IN UINT16 Selection);
// One extended capability whose header is at Offset of the 4 KiB copy
// Space; LinkWidth is the PCI Express capability's maximum link width.
VOID PcieShowExtCapability(IN CONST UINT8 *Space, IN UINTN Offset, IN UINTN LinkWidth);
