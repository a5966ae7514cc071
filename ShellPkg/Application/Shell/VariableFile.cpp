// Variable files: a shell variable read and appended to as a file, for the
// ">v" file names and the variable forms of redirection.
#include "FileHandleWrappers.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>

#include "ShellEnvVar.h"

namespace {

constexpr UINT64 ENV_FILE_SIGNATURE = 0x656C6946766E455AULL;  // "ZEnvFile"
constexpr UINT32 kVolatileAtts = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatileAtts = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;

// The variable's name follows the record in the same allocation.
struct ENV_FILE {
  EFI_FILE_PROTOCOL File;
  UINT64 Signature;
  UINTN Delivered;  // bytes of the value already read: a reader meets its end
};
static_assert(OFFSET_OF(ENV_FILE, File) == 0, "the handle is the record");
static_assert(sizeof(ENV_FILE) % sizeof(CHAR16) == 0, "the name stays aligned");

ENV_FILE *EnvFileOf(EFI_FILE_PROTOCOL *This) {
  return Zel::SignedRecord<&ENV_FILE::File>(This, ENV_FILE_SIGNATURE);
}

CHAR16 *NameOf(ENV_FILE *Env) {
  return (CHAR16 *)(Env + 1);
}

EFI_STATUS GetValue(ENV_FILE *Env, UINTN *Size, VOID *Buffer) {
  return gRT->GetVariable(NameOf(Env), &SHELL_VARIABLE_GUID, NULL, Size, Buffer);
}

VOID FreeEnvFile(ENV_FILE *Env) {
  Env->Signature = 0;
  FreePool(Env);
}

// Appends the caller's bytes to the variable's value, in the store and in
// the in-memory list. Everything counts as written: *BufferSize stays.
EFI_STATUS AppendToVariable(EFI_FILE_PROTOCOL *This, CONST UINTN *BufferSize, CONST VOID *Buffer, UINT32 Atts) {
  if (This == NULL || BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  ENV_FILE *Env = EnvFileOf(This);
  UINTN OldSize = 0;
  EFI_STATUS Status = GetValue(Env, &OldSize, NULL);
  if (Status == EFI_NOT_FOUND) {
    OldSize = 0;
  } else if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  if (*BufferSize > MAX_UINTN - OldSize - sizeof(CHAR16)) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN NewSize = *BufferSize + OldSize + sizeof(CHAR16);
  UINT8 *Whole = (UINT8 *)AllocateZeroPool(NewSize);
  if (Whole == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (OldSize != 0) {
    Status = GetValue(Env, &OldSize, Whole);
  }
  if (!EFI_ERROR(Status) || Status == EFI_NOT_FOUND) {
    // The old value, the new bytes, and the zero-filled NUL at the end.
    CopyMem(Whole + OldSize, Buffer, *BufferSize);
    Status = AddOrUpdateShellVariable(NameOf(Env), Whole, NewSize, Atts);
    if (!EFI_ERROR(Status)) {
      Status = gRT->SetVariable(NameOf(Env), &SHELL_VARIABLE_GUID, Atts, NewSize - sizeof(CHAR16), Whole);
      if (EFI_ERROR(Status)) {
        RemoveShellVariable(NameOf(Env));
      }
    }
  }
  FreePool(Whole);
  return Status;
}

}  // namespace

// A read delivers the value from where the last read ended; once all of it
// has been read the file is at its end (0 bytes) until a write adds more, so
// a reader that reads until nothing comes stops.
EFI_STATUS EFIAPI EnvFileRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer) {
  if (This == NULL || BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ENV_FILE *Env = EnvFileOf(This);
  UINTN Size = 0;
  EFI_STATUS Status = GetValue(Env, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  if (Env->Delivered >= Size) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  UINTN Left = Size - Env->Delivered;
  if (*BufferSize < Left || Buffer == NULL) {
    *BufferSize = Left;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT8 *Value = (UINT8 *)AllocatePool(Size);
  if (Value == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = GetValue(Env, &Size, Value);
  if (!EFI_ERROR(Status)) {
    Left = Size > Env->Delivered ? Size - Env->Delivered : 0;
    CopyMem(Buffer, Value + Env->Delivered, Left);
    *BufferSize = Left;
    Env->Delivered += Left;
  }
  FreePool(Value);
  return Status;
}

EFI_STATUS EFIAPI EnvFileWriteVolatile(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  return AppendToVariable(This, BufferSize, Buffer, kVolatileAtts);
}

EFI_STATUS EFIAPI EnvFileWriteNonVolatile(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  return AppendToVariable(This, BufferSize, Buffer, kNonVolatileAtts);
}

// Drops the final line end of what was written, so that readers of the
// variable see the text without it. The stored size shrinks with the text:
// a NUL left inside the stored bytes would hide whatever a later append
// adds after it.
EFI_STATUS EFIAPI EnvFileClose(IN EFI_FILE_PROTOCOL *This) {
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ENV_FILE *Env = EnvFileOf(This);
  BOOLEAN Volatile = TRUE;
  EFI_STATUS Status = IsVolatileShellVariable(NameOf(Env), &Volatile);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Atts = Volatile ? kVolatileAtts : kNonVolatileAtts;
  UINTN Size = 0;
  Status = GetValue(Env, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    CHAR16 *Value = (CHAR16 *)AllocateZeroPool(Size + sizeof(CHAR16));
    if (Value == NULL) {
      FreeEnvFile(Env);
      return EFI_OUT_OF_RESOURCES;
    }
    Status = GetValue(Env, &Size, Value);
    UINTN Length = Size / sizeof(CHAR16);
    if (!EFI_ERROR(Status) && Length >= 2) {
      if (Value[Length - 2] == CHAR_CARRIAGE_RETURN && Value[Length - 1] == CHAR_LINEFEED) {
        Value[Length - 2] = CHAR_NULL;
        Value[Length - 1] = CHAR_NULL;
        Size -= 2 * sizeof(CHAR16);
      }
      if (Size == 0) {
        // Nothing but a line end was written: no value is left to keep.
        Status = gRT->SetVariable(NameOf(Env), &SHELL_VARIABLE_GUID, 0, 0, NULL);
        RemoveShellVariable(NameOf(Env));
      } else {
        Status = gRT->SetVariable(NameOf(Env), &SHELL_VARIABLE_GUID, Atts, Size, Value);
        if (!EFI_ERROR(Status)) {
          Status = AddOrUpdateShellVariable(NameOf(Env), Value, Size + sizeof(CHAR16), Atts);
        }
      }
    }
    FreePool(Value);
  }
  FreeEnvFile(Env);
  return Status;
}

EFI_STATUS EFIAPI EnvFileDelete(IN EFI_FILE_PROTOCOL *This) {
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ENV_FILE *Env = EnvFileOf(This);
  EFI_STATUS Status = gRT->SetVariable(NameOf(Env), &SHELL_VARIABLE_GUID, 0, 0, NULL);
  RemoveShellVariable(NameOf(Env));
  FreeEnvFile(Env);
  return Status;
}

SHELL_FILE_HANDLE CreateEnvFile(IN CONST CHAR16 *Name) {
  if (Name == NULL) {
    return NULL;
  }
  BOOLEAN Volatile = TRUE;
  if (EFI_ERROR(IsVolatileShellVariable(Name, &Volatile))) {
    return NULL;
  }
  UINTN NameSize = StrSize(Name);
  ENV_FILE *Env = (ENV_FILE *)AllocateZeroPool(sizeof(ENV_FILE) + NameSize);
  if (Env == NULL) {
    return NULL;
  }
  Env->File = NonFileMembers(EnvFileClose, EnvFileDelete, EnvFileRead,
                             Volatile ? EnvFileWriteVolatile : EnvFileWriteNonVolatile);
  Env->Signature = ENV_FILE_SIGNATURE;
  CopyMem(NameOf(Env), Name, NameSize);
  return &Env->File;
}
