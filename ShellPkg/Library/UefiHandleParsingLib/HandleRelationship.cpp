// Driver-model relations between handles, worked out afresh on each call
// from the protocols on every handle and their open-protocol information.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverConfiguration2.h>
#include <Protocol/DriverDiagnostics.h>
#include <Protocol/DriverDiagnostics2.h>
#include <Protocol/LoadedImage.h>

#include "UefiHandleParsingLibInternal.h"

namespace {

// Classifies each handle by its part in the driver model and answers queries from that.
// HandleParsingBuildRelationship makes two parallel arrays, handles and HANDLE_REL bits, from
// installed protocols and from who opened them. HandleParsingGetManagedHandles filters those
// arrays with a mask, and the two child functions combine several such queries. Nothing is kept
// between calls, so each query walks the whole handle database again. Returned buffers come from
// pool and belong to the caller.
struct ProtocolBit {
  const EFI_GUID *Guid;
  UINTN Bit;
};

// Both generations of a protocol give the same bit, so a handle with either or both is classified
// alike.
const ProtocolBit kProtocolBits[] = {
    {&gEfiLoadedImageProtocolGuid, HANDLE_REL_IMAGE},
    {&gEfiDriverBindingProtocolGuid, HANDLE_REL_DRIVER_BINDING},
    {&gEfiDriverConfiguration2ProtocolGuid, HANDLE_REL_DRIVER_CONFIGURATION},
    {&gEfiDriverConfigurationProtocolGuid, HANDLE_REL_DRIVER_CONFIGURATION},
    {&gEfiDriverDiagnostics2ProtocolGuid, HANDLE_REL_DRIVER_DIAGNOSTICS},
    {&gEfiDriverDiagnosticsProtocolGuid, HANDLE_REL_DRIVER_DIAGNOSTICS},
    {&gEfiComponentName2ProtocolGuid, HANDLE_REL_COMPONENT_NAME},
    {&gEfiComponentNameProtocolGuid, HANDLE_REL_COMPONENT_NAME},
    {&gEfiDevicePathProtocolGuid, HANDLE_REL_DEVICE},
};

// These masks serve twice: as the bits given to a handle and as the bits a query demands, so the
// two sides must stay in step.
constexpr UINTN kDriverParts = HANDLE_REL_DEVICE_DRIVER;
constexpr UINTN kBusDriverParts = HANDLE_REL_DEVICE_DRIVER | HANDLE_REL_BUS_DRIVER;
constexpr UINTN kControllerParts = HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER;
constexpr UINTN kChildParts = HANDLE_REL_DEVICE | HANDLE_REL_CHILD;
constexpr UINTN kParentParts = HANDLE_REL_DEVICE | HANDLE_REL_PARENT;

UINTN ProtocolBitOf(const EFI_GUID *Protocol) {
  for (const ProtocolBit &Row : kProtocolBits) {
    if (CompareGuid(Row.Guid, Protocol)) {
      return Row.Bit;
    }
  }
  return 0;
}

// Gives Bits to every position holding Handle.
void MarkEvery(EFI_HANDLE *Handles, UINTN *Types, UINTN Count, EFI_HANDLE Handle, UINTN Bits) {
  // A handle that is missing from the list is passed over without effect; agents and children
  // reported by firmware need not be in the snapshot.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Handles[Index] == Handle) {
      Types[Index] |= Bits;
    }
  }
}

}  // namespace

// Either handle may be NULL, but not both. A driver alone yields the controllers it manages and
// the children it created; a controller alone yields its drivers, children and parents; both
// together limit the children to those of that driver. On success the caller frees both arrays.
EFI_STATUS EFIAPI HandleParsingBuildRelationship(IN CONST EFI_HANDLE DriverBindingHandle OPTIONAL,
                                                 IN CONST EFI_HANDLE ControllerHandle OPTIONAL, OUT UINTN *HandleCount,
                                                 OUT EFI_HANDLE **HandleBuffer, OUT UINTN **HandleType) {
  ASSERT_NOT_NULL(HandleCount);
  ASSERT_NOT_NULL(HandleBuffer);
  ASSERT_NOT_NULL(HandleType);
  ASSERT_REPORTING(DriverBindingHandle != NULL || ControllerHandle != NULL,
                   "DriverBindingHandle != ((void *) 0) || ControllerHandle != ((void *) 0)");

  *HandleCount = 0;
  *HandleBuffer = NULL;
  *HandleType = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(AllHandles, NULL, NULL, HandleCount, HandleBuffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE *Handles = *HandleBuffer;
  UINTN Count = *HandleCount;
  // Types[i] belongs to Handles[i] and starts with no bits.
  UINTN *Types = (UINTN *)AllocateZeroPool(Count * sizeof(UINTN));
  if (Types == NULL) {
    FreePool(Handles);
    *HandleBuffer = NULL;
    *HandleCount = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  *HandleType = Types;

  EFI_HANDLE Driver = DriverBindingHandle;
  EFI_HANDLE Controller = ControllerHandle;
  UINTN *DriverType = NULL;
  if (Driver != NULL) {
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Handles[Index] == Driver) {
        DriverType = &Types[Index];
        break;
      }
    }
  }
  // A driver that is not in the database gets its bits nowhere.
  UINTN Discard = 0;
  UINTN &DriverBits = DriverType != NULL ? *DriverType : Discard;

  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_HANDLE Handle = Handles[Index];
    EFI_GUID **Protocols = NULL;
    UINTN ProtocolCount = 0;
    // A handle whose protocols cannot be read keeps the bits it has; it may already have been
    // marked through another handle.
    if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &ProtocolCount))) {
      continue;
    }
    // Firmware may hand back no buffer at all for an empty answer.
    Zel::PoolPtr<EFI_GUID *> OwnedProtocols(Protocols);
    for (UINTN P = 0; P < ProtocolCount; P++) {
      // Bits are only ever added, since marks from other handles may arrive before or after this
      // one's own protocols are seen.
      Types[Index] |= ProtocolBitOf(Protocols[P]);

      EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Opens = NULL;
      UINTN OpenCount = 0;
      if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, Protocols[P], &Opens, &OpenCount))) {
        continue;
      }
      Zel::PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> OwnedOpens(Opens);
      for (UINTN O = 0; O < OpenCount; O++) {
        const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open = Opens[O];
        // Attributes is a set of flags, so testing the bit also accepts an open that is both by
        // driver and exclusive.
        BOOLEAN ByDriver = (Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
        BOOLEAN ByChild = (Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
        if (Controller == NULL) {
          // What the driver manages and what it created.
          if (Open.AgentHandle == Driver && ByDriver) {
            Types[Index] |= kControllerParts;
            DriverBits |= kDriverParts;
          }
          // In an open by child controller, AgentHandle is the bus driver, ControllerHandle is the
          // child, and the handle being walked is the parent controller.
          if (Open.AgentHandle == Driver && ByChild) {
            Types[Index] |= kControllerParts;
            DriverBits |= kBusDriverParts;
            MarkEvery(Handles, Types, Count, Open.ControllerHandle, kChildParts);
          }
        } else if (Handle == Controller) {
          // Set for any open entry, whatever its attributes.
          Types[Index] |= kControllerParts;
          // Without a given driver, every agent that manages this controller is marked, along with
          // the children of all of them.
          if (Driver == NULL) {
            if (ByDriver) {
              MarkEvery(Handles, Types, Count, Open.AgentHandle, kDriverParts);
            }
            if (ByChild) {
              MarkEvery(Handles, Types, Count, Open.AgentHandle, kBusDriverParts);
              MarkEvery(Handles, Types, Count, Open.ControllerHandle, kChildParts);
            }
          } else {
            if (ByDriver && Open.AgentHandle == Driver) {
              DriverBits |= kDriverParts;
            }
            if (ByChild) {
              // Only children created by the given driver are marked, whereas the bus driver bits
              // below go to whichever agent made the open.
              if (Open.AgentHandle == Driver) {
                MarkEvery(Handles, Types, Count, Open.ControllerHandle, kChildParts);
              }
              MarkEvery(Handles, Types, Count, Open.AgentHandle, kBusDriverParts);
            }
          }
        } else if (ByChild && Open.ControllerHandle == Controller) {
          // Controller is a child of this handle.
          Types[Index] |= kParentParts;
        }
      }
    }
  }
  return EFI_SUCCESS;
}

// Passing no MatchingHandleBuffer asks for the count alone. EFI_NOT_FOUND means the relationship
// was built but no handle fits the mask.
EFI_STATUS EFIAPI HandleParsingGetManagedHandles(IN CONST EFI_HANDLE DriverBindingHandle OPTIONAL,
                                                 IN CONST EFI_HANDLE ControllerHandle OPTIONAL, IN CONST UINTN Mask,
                                                 IN UINTN *MatchingHandleCount,
                                                 OUT EFI_HANDLE **MatchingHandleBuffer OPTIONAL) {
  ASSERT_NOT_NULL(MatchingHandleCount);
  ASSERT_REPORTING(DriverBindingHandle != NULL || ControllerHandle != NULL,
                   "DriverBindingHandle != ((void *) 0) || ControllerHandle != ((void *) 0)");
  // Bits outside the valid mask are refused, and asking for children requires a driver.
  if ((Mask & ~(UINTN)HANDLE_REL_VALID_MASK) != 0 || ((Mask & HANDLE_REL_CHILD) != 0 && DriverBindingHandle == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  *MatchingHandleCount = 0;
  if (MatchingHandleBuffer != NULL) {
    *MatchingHandleBuffer = NULL;
  }

  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  UINTN *Types = NULL;
  EFI_STATUS Status = HandleParsingBuildRelationship(DriverBindingHandle, ControllerHandle, &Count, &Handles, &Types);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINTN Matches = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Every bit in Mask must be present, not just one. With kChildParts, a handle that has only
    // the device bit does not match. An empty Mask matches all handles.
    if ((Types[Index] & Mask) == Mask) {
      Matches++;
    }
  }
  if (Matches == 0) {
    Status = EFI_NOT_FOUND;
  } else if (MatchingHandleBuffer != NULL) {
    // The extra zeroed slot ends the array with NULL.
    EFI_HANDLE *Result = (EFI_HANDLE *)AllocateZeroPool((Matches + 1) * sizeof(EFI_HANDLE));
    if (Result == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      // Keeps the reported count in agreement with the missing buffer.
      Matches = 0;
    } else {
      UINTN Out = 0;
      for (UINTN Index = 0; Index < Count; Index++) {
        if ((Types[Index] & Mask) == Mask) {
          Result[Out++] = Handles[Index];
        }
      }
      *MatchingHandleBuffer = Result;
    }
  }
  *MatchingHandleCount = Matches;
  FreePool(Handles);
  FreePool(Types);
  return Status;
}

// Works in two steps: it finds the drivers managing the controller, then asks for each driver's
// children on it and merges the answers. No managing driver is an error, but drivers without
// children give EFI_SUCCESS with a count of zero.
EFI_STATUS EFIAPI HandleParsingGetChildControllers(IN CONST EFI_HANDLE ControllerHandle, OUT UINTN *MatchingHandleCount,
                                                   OUT EFI_HANDLE **MatchingHandleBuffer OPTIONAL) {
  if (MatchingHandleCount == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *MatchingHandleCount = 0;

  UINTN DriverCount = 0;
  EFI_HANDLE *Drivers = NULL;
  // The binding bit comes from a protocol on the handle and the driver bit from an open on the
  // controller, so an agent must have both to count.
  EFI_STATUS Status = HandleParsingGetManagedHandles(NULL, ControllerHandle, HANDLE_REL_DRIVER_BINDING | kDriverParts,
                                                     &DriverCount, &Drivers);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Every handle at most once, so the list of all handles is large enough.
  EFI_HANDLE *Result = HandleParsingLocateHandles(NULL);
  if (Result == NULL) {
    FreePool(Drivers);
    return EFI_NOT_FOUND;
  }

  UINTN Found = 0;
  for (UINTN D = 0; D < DriverCount; D++) {
    UINTN ChildCount = 0;
    EFI_HANDLE *Children = NULL;
    // A driver that fails here, including one with no children, does not stop the search through
    // the others.
    if (EFI_ERROR(HandleParsingGetManagedHandles(Drivers[D], ControllerHandle, kChildParts, &ChildCount, &Children))) {
      continue;
    }
    for (UINTN C = 0; C < ChildCount; C++) {
      BOOLEAN Known = FALSE;
      // Two drivers can report the same child, and the result array has room only if each handle
      // is stored once.
      for (UINTN K = 0; K < Found && !Known; K++) {
        Known = Result[K] == Children[C];
      }
      if (!Known) {
        // Result began as the list of all handles and is overwritten from the front. Slots past
        // Found still hold unrelated handles, so callers must go by the count and not look for a
        // NULL end.
        Result[Found++] = Children[C];
      }
    }
    FreePool(Children);
  }
  FreePool(Drivers);

  *MatchingHandleCount = Found;
  // The work array is handed over only when the caller wants it and it holds something.
  if (MatchingHandleBuffer == NULL || Found == 0) {
    FreePool(Result);
    Result = NULL;
  }
  if (MatchingHandleBuffer != NULL) {
    *MatchingHandleBuffer = Result;
  }
  return EFI_SUCCESS;
}

// Finds the controllers the driver manages, then gathers its children on each in turn. Children
// are joined without looking for duplicates, and the array has no NULL end mark, so the count is
// its only bound.
EFI_STATUS EFIAPI HandleParsingGetDriverChildren(IN CONST EFI_HANDLE DriverHandle, OUT UINTN *MatchingHandleCount,
                                                 OUT EFI_HANDLE **MatchingHandleBuffer OPTIONAL) {
  ASSERT_NOT_NULL(MatchingHandleCount);
  *MatchingHandleCount = 0;
  if (MatchingHandleBuffer != NULL) {
    *MatchingHandleBuffer = NULL;
  }

  UINTN ControllerCount = 0;
  EFI_HANDLE *Controllers = NULL;
  EFI_STATUS Status =
      HandleParsingGetManagedHandles(DriverHandle, NULL, kControllerParts, &ControllerCount, &Controllers);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // A controller without children is passed over: the children of every
  // managed controller count, and only none at all is EFI_NOT_FOUND.
  UINTN Total = 0;
  UINTN ByteSize = 0;
  VOID *Result = NULL;
  Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < ControllerCount; Index++) {
    UINTN ChildCount = 0;
    EFI_HANDLE *Children = NULL;
    EFI_STATUS ChildStatus =
        HandleParsingGetManagedHandles(DriverHandle, Controllers[Index], kChildParts, &ChildCount, &Children);
    if (ChildStatus == EFI_NOT_FOUND) {
      continue;
    }
    // Unlike a controller without children, a real failure ends the loop.
    if (EFI_ERROR(ChildStatus)) {
      Status = ChildStatus;
      break;
    }
    if (MatchingHandleBuffer != NULL) {
      // ByteSize tracks the length in bytes, so the handle count is scaled. Children is copied and
      // must still be freed on both paths.
      if (HandleParsingAppendHandles(&Result, &ByteSize, Children, ChildCount * sizeof(EFI_HANDLE)) == NULL) {
        FreePool(Children);
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
    }
    Total += ChildCount;
    FreePool(Children);
  }
  FreePool(Controllers);

  // An earlier failure keeps its own status even when nothing was gathered.
  if (!EFI_ERROR(Status) && Total == 0) {
    Status = EFI_NOT_FOUND;
  }
  *MatchingHandleCount = Total;
  // After a failure partway, this still hands over the children gathered so far, matching the
  // count, and the caller must free them.
  if (MatchingHandleBuffer != NULL) {
    *MatchingHandleBuffer = (EFI_HANDLE *)Result;
  }
  return Status;
}
