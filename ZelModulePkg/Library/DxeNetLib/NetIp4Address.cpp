// IPv4 address classification, on addresses in host byte order.
#include <Library/DebugLib.h>
#include <Library/NetLib.h>

const IP4_ADDR mNetMaskTable[IP4_MASK_NUM] = {
    0x00000000, 0x80000000, 0xC0000000, 0xE0000000, 0xF0000000, 0xF8000000, 0xFC000000, 0xFE000000, 0xFF000000,
    0xFF800000, 0xFFC00000, 0xFFE00000, 0xFFF00000, 0xFFF80000, 0xFFFC0000, 0xFFFE0000, 0xFFFF0000, 0xFFFF8000,
    0xFFFFC000, 0xFFFFE000, 0xFFFFF000, 0xFFFFF800, 0xFFFFFC00, 0xFFFFFE00, 0xFFFFFF00, 0xFFFFFF80, 0xFFFFFFC0,
    0xFFFFFFE0, 0xFFFFFFF0, 0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFE, 0xFFFFFFFF,
};

INTN EFIAPI NetGetMaskLength(IN IP4_ADDR NetMask) {
  INTN Index = 0;
  while (Index <= IP4_MASK_MAX && mNetMaskTable[Index] != NetMask) {
    Index++;
  }
  return Index;
}

INTN EFIAPI NetGetIpClass(IN IP4_ADDR Addr) {
  UINT8 High = (UINT8)(Addr >> 24);
  if ((High & 0x80) == 0) {
    return IP4_ADDR_CLASSA;
  }
  if ((High & 0xC0) == 0x80) {
    return IP4_ADDR_CLASSB;
  }
  if ((High & 0xE0) == 0xC0) {
    return IP4_ADDR_CLASSC;
  }
  if ((High & 0xF0) == 0xE0) {
    return IP4_ADDR_CLASSD;
  }
  return IP4_ADDR_CLASSE;
}

BOOLEAN EFIAPI NetIp4IsUnicast(IN IP4_ADDR Ip, IN IP4_ADDR NetMask) {
  ASSERT(NetMask != 0);
  if (Ip == 0 || Ip == 0xFFFFFFFF) {
    return FALSE;
  }
  IP4_ADDR Host = Ip & ~NetMask;
  return (BOOLEAN)(Host != 0 && Host != ~NetMask);
}
