// CPU I/O 2 protocol (UEFI Platform Initialization specification, DXE CIS):
// the processor's own memory and I/O port cycles, as a driver reaches them
// without knowing the bus behind them.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiCpuIo2ProtocolGuid = {0xad61f191, 0xae5f, 0x4c0e, {0xb9, 0xfa, 0xe8, 0x69, 0xd2, 0x88, 0xc6, 0x4f}};

// The low two bits give the unit (1 << (Width & 3) bytes); FIFO keeps the
// address for every unit, FILL keeps the buffer position.
enum EFI_CPU_IO_PROTOCOL_WIDTH : UINT32 {
  EfiCpuIoWidthUint8 = 0,
  EfiCpuIoWidthUint16 = 1,
  EfiCpuIoWidthUint32 = 2,
  EfiCpuIoWidthUint64 = 3,
  EfiCpuIoWidthFifoUint8 = 4,
  EfiCpuIoWidthFifoUint16 = 5,
  EfiCpuIoWidthFifoUint32 = 6,
  EfiCpuIoWidthFifoUint64 = 7,
  EfiCpuIoWidthFillUint8 = 8,
  EfiCpuIoWidthFillUint16 = 9,
  EfiCpuIoWidthFillUint32 = 10,
  EfiCpuIoWidthFillUint64 = 11,
  EfiCpuIoWidthMaximum = 12,
};

struct EFI_CPU_IO2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_CPU_IO_PROTOCOL_IO_MEM)(IN EFI_CPU_IO2_PROTOCOL *This,
                                                       IN EFI_CPU_IO_PROTOCOL_WIDTH Width, IN UINT64 Address,
                                                       IN UINTN Count, IN OUT VOID *Buffer);

struct EFI_CPU_IO_PROTOCOL_ACCESS {
  EFI_CPU_IO_PROTOCOL_IO_MEM Read;
  EFI_CPU_IO_PROTOCOL_IO_MEM Write;
};

struct EFI_CPU_IO2_PROTOCOL {
  EFI_CPU_IO_PROTOCOL_ACCESS Mem;
  EFI_CPU_IO_PROTOCOL_ACCESS Io;
};
