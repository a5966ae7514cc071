// IPv4 options (RFC 791): validation of a received or caller-given list,
// and the copy that goes into each fragment's header.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>

namespace {

constexpr UINT8 IP4_OPTION_EOP = 0;
constexpr UINT8 IP4_OPTION_NOP = 1;
constexpr UINT8 IP4_OPTION_RR = 7;
constexpr UINT8 IP4_OPTION_LSRR = 0x83;
constexpr UINT8 IP4_OPTION_SSRR = 0x89;
constexpr UINT8 IP4_OPTION_COPY_MASK = 0x80;

}  // namespace

BOOLEAN Ip4OptionIsValid(const UINT8 *Option, UINT32 OptionLen, BOOLEAN Rcvd) {
  UINT32 Cur = 0;
  while (Cur < OptionLen) {
    const UINT8 Type = Option[Cur];
    if (Type == IP4_OPTION_NOP) {
      Cur++;
      continue;
    }
    if (Type == IP4_OPTION_EOP) {
      return TRUE;
    }
    // Every other option has a length byte, which must lie in the list.
    if (OptionLen - Cur < 2) {
      return FALSE;
    }
    const UINT32 Len = Option[Cur + 1];
    if (OptionLen - Cur < Len || Len < 2) {
      return FALSE;
    }
    if (Type == IP4_OPTION_RR || Type == IP4_OPTION_LSRR || Type == IP4_OPTION_SSRR) {
      if (Len < 3) {
        return FALSE;
      }
      const UINT32 Point = Option[Cur + 2];
      if ((Len - 3) % 4 != 0 || Point > Len + 1 || Point % 4 != 0) {
        return FALSE;
      }
      // A source route is used up when received and fresh when sent.
      if (Type != IP4_OPTION_RR && Point != (Rcvd ? Len + 1 : 4)) {
        return FALSE;
      }
    }
    Cur += Len;
  }
  return TRUE;
}

EFI_STATUS Ip4CopyOption(const UINT8 *Option, UINT32 OptionLen, BOOLEAN FirstFragment, UINT8 *Buf, UINT32 *BufLen) {
  ASSERT_REPORTING((BufLen != nullptr) && (OptionLen <= IP4_MAX_OPTION_LEN),
                   "(BufLen != ((void *) 0)) && (OptionLen <= 40)");
  UINT8 OptBuf[IP4_MAX_OPTION_LEN];
  UINT32 Cur = 0;
  UINT32 Next = 0;
  while (Cur < OptionLen) {
    const UINT8 Type = Option[Cur];
    if (Type == IP4_OPTION_NOP) {
      OptBuf[Next++] = Type;
      Cur++;
      continue;
    }
    if (Type == IP4_OPTION_EOP) {
      break;
    }
    // A list that was not validated may end inside an option: stop there.
    if (OptionLen - Cur < 2) {
      break;
    }
    const UINT32 Len = Option[Cur + 1];
    if (Len < 2 || OptionLen - Cur < Len) {
      break;
    }
    if (FirstFragment || (Type & IP4_OPTION_COPY_MASK) != 0) {
      CopyMem(OptBuf + Next, Option + Cur, Len);
      Next += Len;
    }
    Cur += Len;
  }
  if (Next == 0) {
    *BufLen = 0;
    return EFI_SUCCESS;
  }
  const UINT32 Rounded = ALIGN_VALUE(Next, 4);
  const UINT32 Given = *BufLen;
  *BufLen = Rounded;
  if (Buf == nullptr || Given < Rounded) {
    return EFI_BUFFER_TOO_SMALL;
  }
  ZeroMem(Buf, Rounded);
  CopyMem(Buf, OptBuf, Next);
  return EFI_SUCCESS;
}
