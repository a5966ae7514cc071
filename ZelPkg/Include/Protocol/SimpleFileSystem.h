// Simple file system protocol and the file protocol at revision 2 (UEFI
// specification, sections 13.4 and 13.5).
#pragma once

#include <Uefi.h>

// Covers file access from volume to open file. OpenVolume yields an EFI_FILE_PROTOCOL for the root
// directory, and Open on any directory yields further instances of that same type, so files and
// directories share one interface. Each opened instance keeps its own position and must be ended
// with Close or Delete. The Ex members do the same work through a token, which allows a request to
// finish after the call has returned.
inline EFI_GUID gEfiSimpleFileSystemProtocolGuid = {
    0x964e5b22, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
struct EFI_FILE_PROTOCOL;

#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION 0x00010000

typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(IN EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This,
                                                                        OUT EFI_FILE_PROTOCOL **Root);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
static_assert(OFFSET_OF(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL layout");

// Open modes.
#define EFI_FILE_MODE_READ 0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE 0x0000000000000002ULL
// Valid only together with read and write, so a creating open passes 0x8000000000000003.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

// File attribute bits (EFI_FILE_INFO.Attribute and Open's Attributes).
#define EFI_FILE_READ_ONLY 0x0000000000000001ULL
#define EFI_FILE_HIDDEN 0x0000000000000002ULL
#define EFI_FILE_SYSTEM 0x0000000000000004ULL
#define EFI_FILE_RESERVED 0x0000000000000008ULL
#define EFI_FILE_DIRECTORY 0x0000000000000010ULL
#define EFI_FILE_ARCHIVE 0x0000000000000020ULL
// The union of the attributes above except EFI_FILE_RESERVED: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 =
// 0x37.
#define EFI_FILE_VALID_ATTR 0x0000000000000037ULL

#define EFI_FILE_PROTOCOL_REVISION 0x00010000
#define EFI_FILE_PROTOCOL_REVISION2 0x00020000
#define EFI_FILE_PROTOCOL_LATEST_REVISION EFI_FILE_PROTOCOL_REVISION2

// Request of the revision-2 members: Event is signalled when Status holds
// the result (NULL Event: the call completes before it returns).
struct EFI_FILE_IO_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  // Bytes requested on entry and bytes transferred on completion; for an asynchronous request it
  // is final only once Event is signalled.
  UINTN BufferSize;
  VOID *Buffer;
};
static_assert(OFFSET_OF(EFI_FILE_IO_TOKEN, Status) == sizeof(VOID *), "EFI_FILE_IO_TOKEN layout");
static_assert(OFFSET_OF(EFI_FILE_IO_TOKEN, Buffer) == 3 * sizeof(VOID *), "EFI_FILE_IO_TOKEN layout");

// FileName is resolved relative to This, or from the volume's root when it begins with a
// backslash. Attributes matter only when the file is being created.
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle,
                                          IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(IN EFI_FILE_PROTOCOL *This);
// Closes the handle even if the file could not be deleted, which is reported as a warning status;
// This must not be used afterwards either way.
typedef EFI_STATUS(EFIAPI *EFI_FILE_DELETE)(IN EFI_FILE_PROTOCOL *This);
// On a directory each call returns one entry as an EFI_FILE_INFO, and a BufferSize of 0 on return
// marks the end. If the buffer is too small for the entry, the needed size is returned and the
// position stays put.
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE)(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_POSITION)(IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position);
// 0xFFFFFFFFFFFFFFFF seeks to the end of a file; a directory accepts only 0, which restarts its
// listing.
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_POSITION)(IN EFI_FILE_PROTOCOL *This, IN UINT64 Position);
// InformationType selects the structure written to Buffer. A size that is too small fails with the
// required size in BufferSize, so callers can ask first and allocate afterwards.
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                              IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_INFO)(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                              IN UINTN BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH)(IN EFI_FILE_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN_EX)(IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle,
                                             IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes,
                                             IN OUT EFI_FILE_IO_TOKEN *Token);
// When the token has an Event, the token and its buffer must outlive the call, because the driver
// still writes to them until the signal.
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ_EX)(IN EFI_FILE_PROTOCOL *This, IN OUT EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE_EX)(IN EFI_FILE_PROTOCOL *This, IN OUT EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH_EX)(IN EFI_FILE_PROTOCOL *This, IN OUT EFI_FILE_IO_TOKEN *Token);

struct EFI_FILE_PROTOCOL {
  // Must be at least EFI_FILE_PROTOCOL_REVISION2 before OpenEx or a later member is called, as a
  // revision 1 table ends at Flush.
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
  // Revision 2 and later.
  EFI_FILE_OPEN_EX OpenEx;
  EFI_FILE_READ_EX ReadEx;
  EFI_FILE_WRITE_EX WriteEx;
  EFI_FILE_FLUSH_EX FlushEx;
};
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Open) == 8, "EFI_FILE_PROTOCOL layout");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Flush) == 8 + 9 * sizeof(VOID *), "EFI_FILE_PROTOCOL layout");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, OpenEx) == 8 + 10 * sizeof(VOID *), "EFI_FILE_PROTOCOL layout");
// An 8-byte revision, ten original functions and four added by revision 2 make 8 + 14 * 8 = 120
// bytes with 8-byte pointers.
static_assert(sizeof(EFI_FILE_PROTOCOL) == 8 + 14 * sizeof(VOID *), "EFI_FILE_PROTOCOL layout");
