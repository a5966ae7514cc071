// The MD5 message digest (RFC 1321), the hash of CHAP algorithm 5.
#pragma once

#include <Uefi.h>

#define MD5_HASHSIZE 16

struct MD5_CTX {
  EFI_STATUS Status;
  UINT64 Length;  // bytes hashed
  UINT32 States[4];
  UINT8 M[64];  // the pending block
  UINTN Count;  // bytes in M
};

EFI_STATUS Md5Init(IN MD5_CTX *Md5Ctx);
EFI_STATUS Md5Update(IN MD5_CTX *Md5Ctx, IN CONST VOID *Data, IN UINTN DataLen);
EFI_STATUS Md5Final(IN MD5_CTX *Md5Ctx, OUT UINT8 *HashVal);
