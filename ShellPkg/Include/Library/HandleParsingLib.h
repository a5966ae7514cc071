// The handle-parsing library: small stable numbers for handles, the
// driver-model relations between handles, handle lists by protocol, and
// display names and text dumps of protocols.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Relationship bits, one mask per handle from HandleParsingBuildRelationship.
#define HANDLE_REL_IMAGE 0x002
#define HANDLE_REL_DRIVER_BINDING 0x004
#define HANDLE_REL_DEVICE_DRIVER 0x008
#define HANDLE_REL_BUS_DRIVER 0x010
#define HANDLE_REL_DRIVER_CONFIGURATION 0x020
#define HANDLE_REL_DRIVER_DIAGNOSTICS 0x040
#define HANDLE_REL_COMPONENT_NAME 0x080
#define HANDLE_REL_DEVICE 0x100
#define HANDLE_REL_PARENT 0x200
#define HANDLE_REL_CONTROLLER 0x400
#define HANDLE_REL_CHILD 0x800
#define HANDLE_REL_VALID_MASK 0xFFE

// Numbers every handle once; later calls do nothing.
EFI_STATUS EFIAPI HandleParsingInitHandleIndex(VOID);
// The handle's number, 0 for NULL or a handle that has gone.
UINTN EFIAPI HandleParsingHandleToIndex(IN CONST EFI_HANDLE TheHandle);
// The handle of a number, NULL when there is none or it has gone.
EFI_HANDLE EFIAPI HandleParsingIndexToHandle(IN CONST UINTN TheIndex);

// All handles and one relationship mask per handle, seen from a driver, a
// controller or both. The caller frees both arrays.
EFI_STATUS EFIAPI HandleParsingBuildRelationship(IN CONST EFI_HANDLE DriverBindingHandle OPTIONAL,
                                                 IN CONST EFI_HANDLE ControllerHandle OPTIONAL, OUT UINTN *HandleCount,
                                                 OUT EFI_HANDLE **HandleBuffer, OUT UINTN **HandleType);
// The handles whose mask holds every bit of Mask, as a NULL-terminated
// array when MatchingHandleBuffer is given.
EFI_STATUS EFIAPI HandleParsingGetManagedHandles(IN CONST EFI_HANDLE DriverBindingHandle OPTIONAL,
                                                 IN CONST EFI_HANDLE ControllerHandle OPTIONAL, IN CONST UINTN Mask,
                                                 IN UINTN *MatchingHandleCount,
                                                 OUT EFI_HANDLE **MatchingHandleBuffer OPTIONAL);
// The children created on a controller by every driver managing it, each
// once; only the first count entries of the array are meaningful.
EFI_STATUS EFIAPI HandleParsingGetChildControllers(IN CONST EFI_HANDLE ControllerHandle, OUT UINTN *MatchingHandleCount,
                                                   OUT EFI_HANDLE **MatchingHandleBuffer OPTIONAL);
// The children a driver created on all the controllers it manages.
EFI_STATUS EFIAPI HandleParsingGetDriverChildren(IN CONST EFI_HANDLE DriverHandle, OUT UINTN *MatchingHandleCount,
                                                 OUT EFI_HANDLE **MatchingHandleBuffer OPTIONAL);
// Appends SourceSize bytes to a growing pool buffer and returns it; NULL
// when it cannot grow, the old buffer then staying where it was.
VOID *EFIAPI HandleParsingAppendHandles(IN OUT VOID **DestinationBuffer, IN OUT UINTN *DestinationSize OPTIONAL,
                                        IN VOID *SourceBuffer, IN UINTN SourceSize);
// NULL-terminated arrays of the handles of one protocol (all handles for
// NULL) or of any of a NULL-terminated list of protocols; NULL for none.
EFI_HANDLE *EFIAPI HandleParsingLocateHandles(IN CONST EFI_GUID *ProtocolGuid OPTIONAL);
EFI_HANDLE *EFIAPI HandleParsingLocateHandlesForProtocols(IN CONST EFI_GUID **ProtocolGuids);

// The package list GUID of the library's display names and dump templates.
#define HANDLE_PARSING_HII_GUID                      \
  {                                                  \
    0xb8969637, 0x81de, 0x43af, {                    \
      0xbc, 0x9a, 0x24, 0xd9, 0x89, 0x13, 0xf2, 0xf6 \
    }                                                \
  }

// A protocol's text on a handle: a new pool string, or NULL.
typedef CHAR16 *(EFIAPI *HANDLE_PARSING_DUMP_FUNCTION)(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);

struct GUID_NAME_ROW {
  EFI_STRING_ID StringId;
  EFI_GUID *Guid;
  HANDLE_PARSING_DUMP_FUNCTION DumpInfo;
};

// Adds the string package on first use.
VOID EFIAPI HandleParsingInitHii(VOID);
// The display name of a GUID (or "UnknownDevice"), a new pool string.
CHAR16 *EFIAPI HandleParsingGetGuidName(IN CONST EFI_GUID *Guid, IN CONST CHAR8 *Language OPTIONAL);
// The GUID whose display name equals Name without regard to case; *Guid
// points at the table's own copy.
EFI_STATUS EFIAPI HandleParsingGetGuidFromName(IN CONST CHAR16 *Name, IN CONST CHAR8 *Language OPTIONAL,
                                               OUT EFI_GUID **Guid);
// Names a GUID no table knows; names cannot be replaced.
EFI_STATUS EFIAPI HandleParsingAddGuidName(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name,
                                           IN CONST CHAR8 *Language OPTIONAL);
CONST GUID_NAME_ROW *EFIAPI HandleParsingFindGuidRow(IN CONST EFI_GUID *Guid);
EFI_STATUS EFIAPI HandleParsingInsertGuidRow(IN CONST EFI_GUID *Guid, IN CONST EFI_STRING_ID NameID,
                                             IN CONST HANDLE_PARSING_DUMP_FUNCTION DumpFunc OPTIONAL);
// The dump of the GUID's protocol on the handle; NULL without one.
CHAR16 *EFIAPI HandleParsingDumpProtocolInfo(IN CONST EFI_HANDLE TheHandle, IN CONST EFI_GUID *Guid,
                                             IN CONST BOOLEAN Verbose);

// New pool copies of the names of a memory type and a pixel format; NULL
// for a value without a name.
CHAR16 *EFIAPI GetMemoryTypeName(IN UINT32 Memory);
CHAR16 *EFIAPI GetPixelFormatName(IN UINT32 Fmt);

// A device path's text, cut to its last Length characters behind ".." when
// not Verbose.
CHAR16 *EFIAPI HandleParsingDevicePathText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN CONST BOOLEAN Verbose,
                                           IN CONST UINTN Length);
// The best of SupportedLanguages for InputLanguage, then the platform's
// language variable, then the first supported; a new pool string or NULL.
CHAR8 *EFIAPI HandleParsingGetBestLanguage(IN CONST CHAR8 *SupportedLanguages, IN CONST CHAR8 *InputLanguage OPTIONAL,
                                           IN BOOLEAN Iso639Language);
// The driver's own name through its component-name protocols; the string
// is the driver's, not to be freed.
CHAR16 *EFIAPI HandleParsingGetDriverName(IN CONST EFI_HANDLE TheHandle, IN CONST CHAR8 *Language);

// The protocol dumps.
CHAR16 *EFIAPI HandleParsingDumpLoadedImage(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpGraphicsOutput(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpEdidDiscovered(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpEdidActive(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpPciRootBridgeIo(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpTextOut(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpSpecVersion(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpDevicePath(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpImageDevicePath(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpAdapterInfo(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
CHAR16 *EFIAPI HandleParsingDumpFirmwareManagement(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose);
