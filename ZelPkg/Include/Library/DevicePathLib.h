// Device paths: node accessors, walking, checking, measuring, copying,
// joining and splitting paths, making nodes and file paths, and the text
// form in both directions.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

// Text conversions. Every result is new pool memory the caller frees; NULL
// when the input is NULL or invalid or memory runs out.
CHAR16 *EFIAPI ConvertDevicePathToText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN BOOLEAN DisplayOnly,
                                       IN BOOLEAN AllowShortcuts);
CHAR16 *EFIAPI ConvertDeviceNodeToText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode, IN BOOLEAN DisplayOnly,
                                       IN BOOLEAN AllowShortcuts);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDevicePath(IN CONST CHAR16 *TextDevicePath);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDeviceNode(IN CONST CHAR16 *TextDeviceNode);
