// Opcode buffers: pool buffers that opcodes are appended to, growing as
// they fill.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Keeps a pool buffer with its capacity and fill position behind an opaque handle, and appends
// opcodes or raw bytes to it. The append functions all reserve their room through
// HiiGrowOpCodeBuffer, which moves the position on and may move the whole buffer. A pointer into
// the buffer therefore holds only until the next append, while a position stays good. The handle
// owns the buffer until HiiFreeOpCodeHandle releases both.
constexpr UINTN kGrowth = 512;

HII_OPCODE_BUFFER *Opened(VOID *OpCodeHandle) {
  ASSERT(OpCodeHandle != NULL);
  return (HII_OPCODE_BUFFER *)OpCodeHandle;
}

}  // namespace

VOID *EFIAPI HiiAllocateOpCodeHandle(VOID) {
  HII_OPCODE_BUFFER *Handle = (HII_OPCODE_BUFFER *)AllocatePool(sizeof(HII_OPCODE_BUFFER));
  if (Handle == NULL) {
    return NULL;
  }
  Handle->Buffer = (UINT8 *)AllocatePool(kGrowth);
  if (Handle->Buffer == NULL) {
    FreePool(Handle);
    return NULL;
  }
  Handle->BufferSize = kGrowth;
  Handle->Position = 0;
  return Handle;
}

VOID EFIAPI HiiFreeOpCodeHandle(IN VOID *OpCodeHandle) {
  HII_OPCODE_BUFFER *Handle = Opened(OpCodeHandle);
  if (Handle->Buffer != NULL) {
    FreePool(Handle->Buffer);
  }
  FreePool(Handle);
}

UINTN EFIAPI HiiGetOpCodeHandlePosition(IN VOID *OpCodeHandle) {
  return Opened(OpCodeHandle)->Position;
}

UINT8 *EFIAPI HiiGetOpCodeHandleBuffer(IN VOID *OpCodeHandle) {
  return Opened(OpCodeHandle)->Buffer;
}

// Reserves Size bytes at the end and returns their address without filling them; the caller has to
// write them all.
UINT8 *EFIAPI HiiGrowOpCodeBuffer(IN VOID *OpCodeHandle, IN UINTN Size) {
  HII_OPCODE_BUFFER *Handle = Opened(OpCodeHandle);
  if (Handle->BufferSize < Handle->Position + Size) {
    // The extra kGrowth bytes spare the next small appends a reallocation. With 512 bytes,
    // position 500 and Size 20, the buffer grows to 512 + 20 + 512 = 1044 and the position becomes
    // 520.
    UINT8 *Grown = (UINT8 *)ReallocatePool(Handle->BufferSize, Handle->BufferSize + Size + kGrowth, Handle->Buffer);
    ASSERT_NOT_NULL(Grown);
    Handle->Buffer = Grown;
    Handle->BufferSize += Size + kGrowth;
  }
  UINT8 *Reserved = Handle->Buffer + Handle->Position;
  Handle->Position += Size;
  return Reserved;
}

// Fills in the header of the caller's template itself, then copies OpCodeSize bytes of it. The
// ExtensionSize bytes are counted in the length and reserved, but left for the caller to write.
UINT8 *EFIAPI HiiAppendOpCodeTemplate(IN VOID *OpCodeHandle, IN VOID *OpCodeTemplate, IN UINT8 OpCode,
                                      IN UINTN OpCodeSize, IN UINTN ExtensionSize, IN UINT8 Scope) {
  ASSERT(OpCodeTemplate != NULL);
  // The header keeps the length in 7 bits, next to the scope bit, so a longer opcode cannot be
  // described.
  ASSERT((OpCodeSize + ExtensionSize) <= EFI_IFR_MAX_OPCODE_LENGTH);
  EFI_IFR_OP_HEADER *Header = (EFI_IFR_OP_HEADER *)OpCodeTemplate;
  Header->OpCode = OpCode;
  Header->Length = (UINT8)(OpCodeSize + ExtensionSize);
  Header->Scope = Scope != 0 ? 1 : 0;
  UINT8 *Appended = HiiGrowOpCodeBuffer(OpCodeHandle, Header->Length);
  return (UINT8 *)CopyMem(Appended, OpCodeTemplate, OpCodeSize);
}

UINT8 *EFIAPI HiiAppendOpCode(IN VOID *OpCodeHandle, IN VOID *OpCodeTemplate, IN UINT8 OpCode, IN UINTN OpCodeSize) {
  return HiiAppendOpCodeTemplate(OpCodeHandle, OpCodeTemplate, OpCode, OpCodeSize, 0, 0);
}

// RawBuffer must not lie in this handle's own buffer, since growing may free that before the copy.
UINT8 *EFIAPI HiiAppendRawBytes(IN VOID *OpCodeHandle, IN CONST UINT8 *RawBuffer, IN UINTN RawBufferSize) {
  ASSERT(RawBuffer != NULL);
  return (UINT8 *)CopyMem(HiiGrowOpCodeBuffer(OpCodeHandle, RawBufferSize), RawBuffer, RawBufferSize);
}

// Copies only the filled part of the other buffer, which is unchanged and still the caller's to
// free. The two handles must differ.
UINT8 *EFIAPI HiiAppendOpCodeHandle(IN VOID *OpCodeHandle, IN VOID *RawOpCodeHandle) {
  HII_OPCODE_BUFFER *Raw = Opened(RawOpCodeHandle);
  return HiiAppendRawBytes(OpCodeHandle, Raw->Buffer, Raw->Position);
}
