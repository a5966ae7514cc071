// Device paths: node accessors, walking, checking, measuring, copying,
// joining and splitting paths, making nodes and file paths, and the text
// form in both directions.
//
// Every path these routines return is new pool memory the caller frees,
// except the one DevicePathFromHandle returns, which belongs to whoever
// installed it. Inputs are never freed or written.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

// Node accessors. A node may sit at any address: lengths are read and
// written byte by byte.
UINT8 EFIAPI DevicePathType(IN CONST VOID *Node);
UINT8 EFIAPI DevicePathSubType(IN CONST VOID *Node);
UINTN EFIAPI DevicePathNodeLength(IN CONST VOID *Node);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI NextDevicePathNode(IN CONST VOID *Node);
BOOLEAN EFIAPI IsDevicePathEndType(IN CONST VOID *Node);
BOOLEAN EFIAPI IsDevicePathEnd(IN CONST VOID *Node);
UINT16 EFIAPI SetDevicePathNodeLength(IN OUT VOID *Node, IN UINTN Length);
VOID EFIAPI SetDevicePathEndNode(OUT VOID *Node);

// TRUE when the path ends with a 4-byte End-Entire node within MaxSize bytes
// (0: no limit) and no node before it is shorter than a header. A path from
// outside data must pass this with its buffer size before anything walks it.
BOOLEAN EFIAPI IsDevicePathValid(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize);

// Bytes up to and including the End-Entire node; 0 for NULL or an invalid
// path.
UINTN EFIAPI GetDevicePathSize(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI DuplicateDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// FirstDevicePath's nodes, then SecondDevicePath's over its end node; a
// missing path counts as the lone end node.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *FirstDevicePath OPTIONAL,
                                                  IN CONST EFI_DEVICE_PATH_PROTOCOL *SecondDevicePath OPTIONAL);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                                                      IN CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode OPTIONAL);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI
AppendDevicePathInstance(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                         IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathInstance OPTIONAL);

// A copy of the instance at *DevicePath closed by an End-Entire node, its
// size in *Size; *DevicePath moves to the next instance, or to NULL after the
// last. The caller's path is only read.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetNextDevicePathInstance(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                           OUT UINTN *Size);

// A zeroed node of NodeLength bytes with its header set; NULL below 4 bytes.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI CreateDeviceNode(IN UINT8 NodeType, IN UINT8 NodeSubType, IN UINT16 NodeLength);

// The path installed on Handle (not a copy), NULL when it has none.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI DevicePathFromHandle(IN EFI_HANDLE Handle);

// Device's path (when given and it has one) followed by one file-path node
// holding FileName; NULL when the name does not fit a node.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI FileDevicePath(IN EFI_HANDLE Device OPTIONAL, IN CONST CHAR16 *FileName);

// Text conversions. Every result is new pool memory the caller frees; NULL
// when the input is NULL or invalid or memory runs out.
CHAR16 *EFIAPI ConvertDevicePathToText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN BOOLEAN DisplayOnly,
                                       IN BOOLEAN AllowShortcuts);
CHAR16 *EFIAPI ConvertDeviceNodeToText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode, IN BOOLEAN DisplayOnly,
                                       IN BOOLEAN AllowShortcuts);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDevicePath(IN CONST CHAR16 *TextDevicePath);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDeviceNode(IN CONST CHAR16 *TextDeviceNode);
