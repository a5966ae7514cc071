// The PI specification's PCD protocol: dynamic configuration values
// addressed by token-space GUID and token number, with write callbacks, the
// SKU selection and the enumerations (PI specification, volume 3, PCD).
#pragma once

#include <Uefi.h>

// Declares the call table through which code reads and writes dynamic configuration values at run
// time. A consumer locates the protocol by this GUID, names a value by token space and token
// number, and picks the accessor that fits the value's type. The getters return the value itself
// and so have no status to report a failure with, while the setters return EFI_STATUS. A function
// registered through CallbackOnSet stays attached to its token until CancelCallback removes it.
inline EFI_GUID gEfiPcdProtocolGuid = {0x13a3f0f6, 0x264a, 0x3ef0, {0xf2, 0xe0, 0xde, 0xc5, 0x12, 0x34, 0x2f, 0x34}};

// Called after an accepted write with the value as stored: the GUID and the
// token's number in its space, or NULL and the plain token number.
typedef VOID(EFIAPI *EFI_PCD_PROTOCOL_CALLBACK)(IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN CallBackToken,
                                                IN OUT VOID *TokenData, IN UINTN TokenDataSize);

// Returns no status; the SKU in force can be read back through GetSku of the PCD information
// protocol.
typedef VOID(EFIAPI *EFI_PCD_PROTOCOL_SET_SKU)(IN UINTN SkuId);
typedef UINT8(EFIAPI *EFI_PCD_PROTOCOL_GET_8)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber);
typedef UINT16(EFIAPI *EFI_PCD_PROTOCOL_GET_16)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber);
typedef UINT32(EFIAPI *EFI_PCD_PROTOCOL_GET_32)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber);
typedef UINT64(EFIAPI *EFI_PCD_PROTOCOL_GET_64)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber);
// The result is an untyped address without a length, so pair it with GetSize, which gives the byte
// count for the same token.
typedef VOID *(EFIAPI *EFI_PCD_PROTOCOL_GET_POINTER)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber);
typedef BOOLEAN(EFIAPI *EFI_PCD_PROTOCOL_GET_BOOLEAN)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber);
typedef UINTN(EFIAPI *EFI_PCD_PROTOCOL_GET_SIZE)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber);
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_SET_8)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber, IN UINT8 Value);
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_SET_16)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber, IN UINT16 Value);
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_SET_32)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber, IN UINT32 Value);
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_SET_64)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber, IN UINT64 Value);
// SizeOfValue is a byte count passed by address because the call can write to it: when the value
// is too large for the token, the maximum size comes back there. Pass a variable that may be
// overwritten.
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_SET_POINTER)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber,
                                                         IN OUT UINTN *SizeOfValue, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_SET_BOOLEAN)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber,
                                                         IN BOOLEAN Value);
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_CALLBACK_ON_SET)(IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber,
                                                             IN EFI_PCD_PROTOCOL_CALLBACK CallBackFunction);
// Takes the same GUID, token number and function that were given at registration, since together
// they identify the callback.
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_CANCEL_CALLBACK)(IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber,
                                                             IN EFI_PCD_PROTOCOL_CALLBACK CallBackFunction);
// Starts a walk with *TokenNumber at 0; each answer is then passed back in to get the following
// token.
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_GET_NEXT_TOKEN)(IN CONST EFI_GUID *Guid OPTIONAL,
                                                            IN OUT UINTN *TokenNumber);
// The same kind of walk over token spaces, begun with *Guid NULL. The double indirection is there
// because the call replaces the caller's pointer instead of filling in a GUID.
typedef EFI_STATUS(EFIAPI *EFI_PCD_PROTOCOL_GET_NEXT_TOKEN_SPACE)(IN OUT CONST EFI_GUID **Guid);

// Callers reach members by offset, so their order is a binary contract: inserting or swapping one
// would redirect existing callers to the wrong function.
struct EFI_PCD_PROTOCOL {
  EFI_PCD_PROTOCOL_SET_SKU SetSku;
  EFI_PCD_PROTOCOL_GET_8 Get8;
  EFI_PCD_PROTOCOL_GET_16 Get16;
  EFI_PCD_PROTOCOL_GET_32 Get32;
  EFI_PCD_PROTOCOL_GET_64 Get64;
  EFI_PCD_PROTOCOL_GET_POINTER GetPtr;
  EFI_PCD_PROTOCOL_GET_BOOLEAN GetBool;
  EFI_PCD_PROTOCOL_GET_SIZE GetSize;
  EFI_PCD_PROTOCOL_SET_8 Set8;
  EFI_PCD_PROTOCOL_SET_16 Set16;
  EFI_PCD_PROTOCOL_SET_32 Set32;
  EFI_PCD_PROTOCOL_SET_64 Set64;
  EFI_PCD_PROTOCOL_SET_POINTER SetPtr;
  EFI_PCD_PROTOCOL_SET_BOOLEAN SetBool;
  EFI_PCD_PROTOCOL_CALLBACK_ON_SET CallbackOnSet;
  EFI_PCD_PROTOCOL_CANCEL_CALLBACK CancelCallback;
  EFI_PCD_PROTOCOL_GET_NEXT_TOKEN GetNextToken;
  EFI_PCD_PROTOCOL_GET_NEXT_TOKEN_SPACE GetNextTokenSpace;
};
// With 8-byte pointers this is 144 bytes. It catches an added or dropped member but not two that
// changed places.
static_assert(sizeof(EFI_PCD_PROTOCOL) == 18 * sizeof(VOID *), "EFI_PCD_PROTOCOL has 18 members");
