// Move-only owners for the resources firmware code acquires: pool buffers,
// handle buffers, open files, opened protocols and raised TPLs. Each releases
// what it holds on every path out of a scope, so error paths need no
// clean-up ladders. Take() hands the resource on and stops owning it.
#pragma once

#include <Uefi.h>
#include <Library/CppSupportLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleFileSystem.h>

namespace Zel {

// The general owner: Release(Value) runs once for a value that is not null.
// Packages define their own owners with it, as the shell library does for
// shell file handles and file lists.
template <typename T, VOID (*Release)(T)>
class Owner {
 public:
  Owner() = default;
  explicit Owner(T Value) : mValue(Value) {}
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;
  Owner(Owner &&Other) : mValue(Other.Take()) {}
  Owner &operator=(Owner &&Other) {
    if (this != &Other) {
      Reset(Other.Take());
    }
    return *this;
  }
  ~Owner() { Reset(); }

  T Get() const { return mValue; }
  T operator->() const { return mValue; }
  explicit operator bool() const { return mValue != nullptr; }

  // Releases the current value, if any, and owns Value instead.
  VOID Reset(T Value = nullptr) {
    T Old = mValue;
    mValue = Value;
    if (Old != nullptr) {
      Release(Old);
    }
  }

  T Take() {
    T Value = mValue;
    mValue = nullptr;
    return Value;
  }

  // For OUT parameters that return a new resource: releases the current one
  // and lets the callee store the next.
  T *Out() {
    Reset();
    return &mValue;
  }

 private:
  T mValue = nullptr;
};

namespace Internal {
inline VOID FreePoolBuffer(VOID *Buffer) {
  FreePool(Buffer);
}
inline VOID CloseFileHandle(EFI_FILE_PROTOCOL *File) {
  File->Close(File);
}
}  // namespace Internal

// A pool buffer of T (or of bytes, for PoolPtr<VOID>), freed with FreePool.
template <typename T>
class PoolPtr {
 public:
  PoolPtr() = default;
  explicit PoolPtr(T *Buffer) : mOwner(Buffer) {}

  T *Get() const { return static_cast<T *>(mOwner.Get()); }
  T *operator->() const { return Get(); }
  explicit operator bool() const { return static_cast<bool>(mOwner); }
  // A template so that PoolPtr<VOID> declares no reference to void.
  template <typename U = T>
  U &operator[](UINTN Index) const {
    return Get()[Index];
  }

  VOID Reset(T *Buffer = nullptr) { mOwner.Reset(Buffer); }
  T *Take() { return static_cast<T *>(mOwner.Take()); }
  T **Out() {
    mOwner.Reset();
    return reinterpret_cast<T **>(mOwner.Out());
  }

 private:
  Owner<VOID *, Internal::FreePoolBuffer> mOwner;
};

// A handle buffer returned by LocateHandleBuffer, with its count.
struct HandleBuffer {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;

  EFI_STATUS Locate(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey = nullptr) {
    Count = 0;
    return gBS->LocateHandleBuffer(SearchType, Protocol, SearchKey, &Count, Handles.Out());
  }
  EFI_HANDLE *begin() const { return Handles.Get(); }
  EFI_HANDLE *end() const { return Handles.Get() + Count; }
};

// An open file of the simple file system, closed through its own Close.
using FileHandle = Owner<EFI_FILE_PROTOCOL *, Internal::CloseFileHandle>;

// A protocol opened on a handle; it closes on the handle it was opened on,
// for the agent and controller it was opened for.
template <typename T>
class OpenedProtocol {
 public:
  OpenedProtocol() = default;
  OpenedProtocol(const OpenedProtocol &) = delete;
  OpenedProtocol &operator=(const OpenedProtocol &) = delete;
  ~OpenedProtocol() { Close(); }

  EFI_STATUS Open(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller, UINT32 Attributes) {
    Close();
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS->OpenProtocol(Handle, Protocol, &Interface, Agent, Controller, Attributes);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    mInterface = static_cast<T *>(Interface);
    mHandle = Handle;
    mProtocol = Protocol;
    mAgent = Agent;
    mController = Controller;
    return EFI_SUCCESS;
  }

  VOID Close() {
    if (mInterface != nullptr) {
      gBS->CloseProtocol(mHandle, mProtocol, mAgent, mController);
    }
    mInterface = nullptr;
  }

  // Keeps the protocol open past this owner (a driver's Start that succeeded).
  T *Keep() {
    T *Interface = mInterface;
    mInterface = nullptr;
    return Interface;
  }

  T *Get() const { return mInterface; }
  T *operator->() const { return mInterface; }
  explicit operator bool() const { return mInterface != nullptr; }

 private:
  T *mInterface = nullptr;
  EFI_HANDLE mHandle = nullptr;
  EFI_GUID *mProtocol = nullptr;
  EFI_HANDLE mAgent = nullptr;
  EFI_HANDLE mController = nullptr;
};

// A raised task priority level, restored when the scope ends.
class TplGuard {
 public:
  explicit TplGuard(EFI_TPL NewTpl) : mOldTpl(gBS->RaiseTPL(NewTpl)) {}
  TplGuard(const TplGuard &) = delete;
  TplGuard &operator=(const TplGuard &) = delete;
  ~TplGuard() { gBS->RestoreTPL(mOldTpl); }

 private:
  EFI_TPL mOldTpl;
};

}  // namespace Zel
