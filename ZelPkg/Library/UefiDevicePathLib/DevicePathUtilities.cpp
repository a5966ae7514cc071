// Reading and writing node headers, walking, checking, measuring, copying,
// joining and splitting device paths, making nodes and file paths.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Template of every end node written, and the path a join of two missing
// paths returns.
constexpr EFI_DEVICE_PATH_PROTOCOL mEndDevicePath = {
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}};

// A file-path node's Length is 16 bits: header plus name and terminator.
constexpr UINTN kMaxFileNodeLength = 0xFFFF;

}  // namespace

UINT8 EFIAPI DevicePathType(IN CONST VOID *Node) {
  ASSERT_NOT_NULL(Node);
  return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->Type;
}

UINT8 EFIAPI DevicePathSubType(IN CONST VOID *Node) {
  ASSERT_NOT_NULL(Node);
  return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->SubType;
}

// Nodes lie back to back without padding, so the 16-bit Length may sit at an odd address and is
// read with an unaligned access. The value counts the header too: bytes 06 00 give 6, a header and
// two bytes of data.
UINTN EFIAPI DevicePathNodeLength(IN CONST VOID *Node) {
  ASSERT_NOT_NULL(Node);
  return ReadUnaligned16((CONST UINT16 *)&((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->Length[0]);
}

// Trusts the node's own Length and checks nothing. A Length of 0 gives back the same node, so a
// loop built on this must run over a path that IsDevicePathValid has accepted, or check each
// length as that function does.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI NextDevicePathNode(IN CONST VOID *Node) {
  ASSERT_NOT_NULL(Node);
  return (EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Node + DevicePathNodeLength(Node));
}

BOOLEAN EFIAPI IsDevicePathEndType(IN CONST VOID *Node) {
  ASSERT_NOT_NULL(Node);
  return DevicePathType(Node) == END_DEVICE_PATH_TYPE;
}

// An End-Instance node shares the end type but has another subtype, so it is not the end here;
// more nodes follow it.
BOOLEAN EFIAPI IsDevicePathEnd(IN CONST VOID *Node) {
  ASSERT_NOT_NULL(Node);
  return IsDevicePathEndType(Node) && DevicePathSubType(Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// Returns the length it wrote. The two bytes are stored unaligned, as DevicePathNodeLength reads
// them.
UINT16 EFIAPI SetDevicePathNodeLength(IN OUT VOID *Node, IN UINTN Length) {
  ASSERT_NOT_NULL(Node);
  // The cast below keeps 16 bits, so 0x10000 would be stored as 0. The condition is spelled out
  // again as text because that text is what the report carries, and the tests match it.
  ASSERT_REPORTING((Length >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000),
                   "(Length >= sizeof (EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000)");
  return WriteUnaligned16((UINT16 *)&((EFI_DEVICE_PATH_PROTOCOL *)Node)->Length[0], (UINT16)Length);
}

// Writes four bytes at any alignment; the caller must have that much room at Node.
VOID EFIAPI SetDevicePathEndNode(OUT VOID *Node) {
  ASSERT_NOT_NULL(Node);
  CopyMem(Node, &mEndDevicePath, sizeof(mEndDevicePath));
}

// Walks the nodes while adding up their lengths, and stops at the first one that breaks a rule. A
// MaxSize of 0 means the buffer's size is unknown: the lengths and the node count are still
// checked, but there is no real bound on the walk.
BOOLEAN EFIAPI IsDevicePathValid(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize) {
  ASSERT_NOT_NULL(DevicePath);
  if (MaxSize == 0) {
    MaxSize = MAX_UINTN;
  }
  // The loop reads a header before it checks anything, and MaxSize - END_DEVICE_PATH_LENGTH below
  // would wrap for a smaller value.
  if (MaxSize < END_DEVICE_PATH_LENGTH) {
    return FALSE;
  }

  // Each step keeps Size within MaxSize - 4, so the next header read always
  // lies inside the buffer.
  UINTN Size = 0;
  UINTN Count = 0;
  // A limit of 0 turns the node count off.
  CONST UINT32 NodeLimit = PcdGet32(PcdMaximumDevicePathNodeCount);
  CONST EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;
  for (; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    UINTN NodeLength = DevicePathNodeLength(Node);
    // This must come before the step to the next node: a length of 0 would keep the walk on the
    // same node forever, and 1 to 3 would land inside this header.
    if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    // Keeps the sum from wrapping, which would let an oversized path pass the comparison after it.
    if (NodeLength > MAX_UINTN - Size) {
      return FALSE;
    }
    Size += NodeLength;
    // Leaves room for one more end node. A 6-byte node in a 9-byte buffer fails, since 6 > 9 - 4;
    // in 10 bytes it passes.
    if (Size > MaxSize - END_DEVICE_PATH_LENGTH) {
      return FALSE;
    }
    if (NodeLimit != 0) {
      Count++;
      // Count holds the nodes before the end node, which takes the last place in the limit. With a
      // limit of 3, two nodes and the end pass, and a third node makes Count 3 and fails.
      if (Count >= NodeLimit) {
        return FALSE;
      }
    }
  }
  // The loop stops at the end node without checking its length. The joins below take exactly four
  // bytes off a path's size to drop this node, so any other length is refused.
  return DevicePathNodeLength(Node) == END_DEVICE_PATH_LENGTH;
}

// The workers behind the public entries; they reach one another only
// through those entries.
namespace {

// Returns 0 for a null or invalid path, which no valid path can measure, as its end node alone is
// 4 bytes. Bytes after the End-Entire node are not counted, while End-Instance nodes are walked
// over like any other.
UINTN EFIAPI InternalGetDevicePathSize(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == NULL || !IsDevicePathValid(DevicePath, 0)) {
    return 0;
  }
  CONST EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;
  while (!IsDevicePathEnd(Node)) {
    Node = NextDevicePathNode(Node);
  }
  return (UINTN)((CONST UINT8 *)Node - (CONST UINT8 *)DevicePath) + DevicePathNodeLength(Node);
}

// A size of 0 covers both the null and the invalid path, so neither is copied. The caller owns the
// pool copy.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI InternalDuplicateDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN Size = GetDevicePathSize(DevicePath);
  if (Size == 0) {
    return NULL;
  }
  return (EFI_DEVICE_PATH_PROTOCOL *)AllocateCopyPool(Size, DevicePath);
}

// The result is a new pool buffer even when one path is missing, so callers can free it without
// asking which case they hit. Second's nodes continue First's last instance; no new instance
// starts.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI InternalAppendDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *FirstDevicePath,
                                                          IN CONST EFI_DEVICE_PATH_PROTOCOL *SecondDevicePath) {
  if (FirstDevicePath == NULL) {
    return DuplicateDevicePath(SecondDevicePath != NULL ? SecondDevicePath : &mEndDevicePath);
  }
  if (SecondDevicePath == NULL) {
    return DuplicateDevicePath(FirstDevicePath);
  }
  // Must precede the sizes: an invalid path measures 0, and Size1 - END_DEVICE_PATH_LENGTH would
  // then wrap to a huge count.
  if (!IsDevicePathValid(FirstDevicePath, 0) || !IsDevicePathValid(SecondDevicePath, 0)) {
    return NULL;
  }

  // Second's first node lands on First's End-Entire node.
  UINTN Size1 = GetDevicePathSize(FirstDevicePath);
  UINTN Size2 = GetDevicePathSize(SecondDevicePath);
  UINTN FirstNodes = Size1 - END_DEVICE_PATH_LENGTH;
  UINT8 *NewPath = (UINT8 *)AllocatePool(FirstNodes + Size2);
  if (NewPath == NULL) {
    return NULL;
  }
  CopyMem(NewPath, FirstDevicePath, FirstNodes);
  CopyMem(NewPath + FirstNodes, SecondDevicePath, Size2);
  return (EFI_DEVICE_PATH_PROTOCOL *)NewPath;
}

// The result has DevicePath's instances, then DevicePathInstance as one more.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI InternalAppendDevicePathInstance(
    IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathInstance) {
  // Tested before the instance, so with both missing the copy of a null path gives NULL, unlike
  // AppendDevicePath, which gives a lone end node.
  if (DevicePath == NULL) {
    return DuplicateDevicePath(DevicePathInstance);
  }
  if (DevicePathInstance == NULL || !IsDevicePathValid(DevicePath, 0) || !IsDevicePathValid(DevicePathInstance, 0)) {
    return NULL;
  }
  // Both end nodes stay in the result, so the full sizes are added. A 10-byte path and an 18-byte
  // instance make 28 bytes: the end node at offset 6 is retagged and the instance starts at offset
  // 10.
  UINTN PathSize = GetDevicePathSize(DevicePath);
  UINTN InstanceSize = GetDevicePathSize(DevicePathInstance);
  UINT8 *NewPath = (UINT8 *)AllocatePool(PathSize + InstanceSize);
  if (NewPath == NULL) {
    return NULL;
  }
  CopyMem(NewPath, DevicePath, PathSize);
  // The path's End-Entire node now ends its last instance.
  ((EFI_DEVICE_PATH_PROTOCOL *)(NewPath + PathSize - END_DEVICE_PATH_LENGTH))->SubType =
      END_INSTANCE_DEVICE_PATH_SUBTYPE;
  CopyMem(NewPath + PathSize, DevicePathInstance, InstanceSize);
  return (EFI_DEVICE_PATH_PROTOCOL *)NewPath;
}

// Wraps the node in a temporary path of its own and lets AppendDevicePath do the join, with its
// checks and its handling of a missing path. An End-Entire node of four bytes therefore adds
// nothing, because the temporary path ends right there.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI InternalAppendDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                              IN CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode) {
  if (DeviceNode == NULL) {
    return DuplicateDevicePath(DevicePath != NULL ? DevicePath : &mEndDevicePath);
  }
  // A node shorter than its header cannot be copied as a node: the end node
  // written after it would overlap it and make a path that runs on past the
  // buffer.
  UINTN NodeLength = DevicePathNodeLength(DeviceNode);
  if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return NULL;
  }
  UINT8 *TempPath = (UINT8 *)AllocatePool(NodeLength + END_DEVICE_PATH_LENGTH);
  if (TempPath == NULL) {
    return NULL;
  }
  CopyMem(TempPath, DeviceNode, NodeLength);
  SetDevicePathEndNode(TempPath + NodeLength);
  EFI_DEVICE_PATH_PROTOCOL *NewPath = AppendDevicePath(DevicePath, (EFI_DEVICE_PATH_PROTOCOL *)TempPath);
  // AppendDevicePath has already copied what it needs into its own buffer, so the temporary goes
  // whether or not the join succeeded.
  FreePool(TempPath);
  return NewPath;
}

// Returns a pool copy of the instance at the cursor and moves the cursor to the next one, or to
// NULL after the last. Size includes the copy's end node.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI InternalGetNextDevicePathInstance(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                                   OUT UINTN *Size) {
  ASSERT_NOT_NULL(Size);
  if (DevicePath == NULL || *DevicePath == NULL) {
    *Size = 0;
    return NULL;
  }
  // Checks all that remains of the path, not just the next instance. On failure the cursor and
  // Size keep their values, while a null cursor sets Size to 0.
  if (!IsDevicePathValid(*DevicePath, 0)) {
    return NULL;
  }

  CONST EFI_DEVICE_PATH_PROTOCOL *Node = *DevicePath;
  // Stops at either kind of end node; the subtype then tells whether another instance follows.
  while (!IsDevicePathEndType(Node)) {
    Node = NextDevicePathNode(Node);
  }
  *Size = (UINTN)((CONST UINT8 *)Node - (CONST UINT8 *)*DevicePath) + END_DEVICE_PATH_LENGTH;
  BOOLEAN Last = IsDevicePathEnd(Node);

  // The copy, not the caller's path, gets the End-Entire node: the caller's
  // path may be shared or read-only.
  UINT8 *Instance = (UINT8 *)AllocateCopyPool(*Size, *DevicePath);
  if (Instance != NULL) {
    SetDevicePathEndNode(Instance + *Size - END_DEVICE_PATH_LENGTH);
  }
  *DevicePath = Last ? NULL : NextDevicePathNode(Node);
  return (EFI_DEVICE_PATH_PROTOCOL *)Instance;
}

// The bytes after the header are zero, for the caller to fill in. The caller frees the node.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI InternalCreateDeviceNode(IN UINT8 NodeType, IN UINT8 NodeSubType,
                                                          IN UINT16 NodeLength) {
  if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = (EFI_DEVICE_PATH_PROTOCOL *)AllocateZeroPool(NodeLength);
  if (Node != NULL) {
    Node->Type = NodeType;
    Node->SubType = NodeSubType;
    SetDevicePathNodeLength(Node, NodeLength);
  }
  return Node;
}

}  // namespace

// The copy and both joins measure through this entry, so a change in what it returns for a bad
// path reaches them all.
UINTN EFIAPI GetDevicePathSize(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return InternalGetDevicePathSize(DevicePath);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI DuplicateDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return InternalDuplicateDevicePath(DevicePath);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *FirstDevicePath OPTIONAL,
                                                  IN CONST EFI_DEVICE_PATH_PROTOCOL *SecondDevicePath OPTIONAL) {
  return InternalAppendDevicePath(FirstDevicePath, SecondDevicePath);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                                                      IN CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode OPTIONAL) {
  return InternalAppendDevicePathNode(DevicePath, DeviceNode);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
AppendDevicePathInstance(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                         IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathInstance OPTIONAL) {
  return InternalAppendDevicePathInstance(DevicePath, DevicePathInstance);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetNextDevicePathInstance(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                           OUT UINTN *Size) {
  return InternalGetNextDevicePathInstance(DevicePath, Size);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI CreateDeviceNode(IN UINT8 NodeType, IN UINT8 NodeSubType, IN UINT16 NodeLength) {
  return InternalCreateDeviceNode(NodeType, NodeSubType, NodeLength);
}

// Hands out the interface installed on the handle, not a copy, so the caller must not free or
// change it.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI DevicePathFromHandle(IN EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  return DevicePath;
}

// Builds a path of one file node and an end node, then joins it to the device's path. Without a
// device, or with a handle that has no device path, the file node stands alone.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI FileDevicePath(IN EFI_HANDLE Device OPTIONAL, IN CONST CHAR16 *FileName) {
  // Size is in bytes and includes the terminator: "x" gives 4, so its node is 8 bytes long and the
  // buffer 12.
  UINTN Size = StrSize(FileName);
  // A longer name cannot be described by the node's 16-bit Length; a stored
  // truncated Length would make a path that other code misreads.
  if (Size > kMaxFileNodeLength - SIZE_OF_FILEPATH_DEVICE_PATH) {
    return NULL;
  }
  UINT8 *FilePath = (UINT8 *)AllocateZeroPool(Size + SIZE_OF_FILEPATH_DEVICE_PATH + END_DEVICE_PATH_LENGTH);
  if (FilePath == NULL) {
    return NULL;
  }
  FILEPATH_DEVICE_PATH *FileNode = (FILEPATH_DEVICE_PATH *)FilePath;
  FileNode->Header.Type = MEDIA_DEVICE_PATH;
  FileNode->Header.SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(FileNode, Size + SIZE_OF_FILEPATH_DEVICE_PATH);
  CopyMem(FilePath + SIZE_OF_FILEPATH_DEVICE_PATH, FileName, Size);
  SetDevicePathEndNode(FilePath + SIZE_OF_FILEPATH_DEVICE_PATH + Size);

  EFI_DEVICE_PATH_PROTOCOL *Base = Device != NULL ? DevicePathFromHandle(Device) : NULL;
  EFI_DEVICE_PATH_PROTOCOL *NewPath = AppendDevicePath(Base, (EFI_DEVICE_PATH_PROTOCOL *)FilePath);
  // The join returned a separate buffer, so this one is freed on failure too.
  FreePool(FilePath);
  return NewPath;
}
