// Device paths from their text form: "/" between nodes, "," between
// instances, one keyword with a parenthesised parameter list per node.
//
// Parsing is lenient: a missing or malformed parameter becomes zero or a
// partly filled field, and a node text without a known keyword becomes a
// file-path node holding the text. The one refusal is a text whose node
// would not fit the 16-bit Length of a node: that text gives no path at all,
// because any node built from it would be cut or would overrun its buffer.
//
// This unit walks the path text; the keyword table, the field converters
// and the node parsers live in the DevicePathFromText*.cpp units beside it.
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

#include "DevicePathFromTextInternal.h"

namespace {

using ZelDevicePathText::kNoNode;
using ZelDevicePathText::TEXT_NODE;

CHAR16 *DevPathStrDuplicate(CONST CHAR16 *Src) {
  return (CHAR16 *)AllocateCopyPool(StrSize(Src), Src);
}

// The next node text, cut in place; IsInstanceEnd tells whether a ","
// closed it. NULL at the end or when parentheses do not balance.
CHAR16 *DevPathGetNextNodeStr(IN OUT CHAR16 **DevicePath, OUT BOOLEAN *IsInstanceEnd) {
  CHAR16 *Str = *DevicePath;
  if (*Str == 0) {
    return NULL;
  }
  while (*Str == u'/' || *Str == u',' || *Str == u'(' || *Str == u')') {
    Str++;
  }
  CHAR16 *ReturnStr = Str;
  INTN Depth = 0;
  while (*Str != 0) {
    if ((*Str == u'/' || *Str == u',') && Depth == 0) {
      break;
    }
    if (*Str == u'(') {
      Depth++;
    } else if (*Str == u')') {
      Depth--;
    }
    Str++;
  }
  if (*Str == 0) {
    if (Depth != 0) {
      return NULL;
    }
    *IsInstanceEnd = FALSE;
  } else {
    *IsInstanceEnd = *Str == u',';
    *Str = 0;
    Str++;
  }
  *DevicePath = Str;
  return ReturnStr;
}

TEXT_NODE InternalConvertTextToDeviceNode(CONST CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == NULL || *TextDeviceNode == 0) {
    return kNoNode;
  }
  CHAR16 *DeviceNodeStr = DevPathStrDuplicate(TextDeviceNode);
  ASSERT_NOT_NULL(DeviceNodeStr);
  if (DeviceNodeStr == NULL) {
    return kNoNode;
  }
  BOOLEAN Matched;
  TEXT_NODE Result = ZelDevicePathText::NodeFromKeywordText(DeviceNodeStr, &Matched);
  if (!Matched) {
    Result = ZelDevicePathText::DevPathFromTextFilePath(DeviceNodeStr);
  }
  FreePool(DeviceNodeStr);
  return Result;
}

EFI_DEVICE_PATH_PROTOCOL *InternalConvertTextToDevicePath(CONST CHAR16 *TextDevicePath) {
  if (TextDevicePath == NULL || *TextDevicePath == 0) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = (EFI_DEVICE_PATH_PROTOCOL *)AllocatePool(END_DEVICE_PATH_LENGTH);
  ASSERT_NOT_NULL(DevicePath);
  if (DevicePath == NULL) {
    return NULL;
  }
  SetDevicePathEndNode(DevicePath);
  CHAR16 *DevicePathStr = DevPathStrDuplicate(TextDevicePath);
  if (DevicePathStr == NULL) {
    FreePool(DevicePath);
    return NULL;
  }

  CHAR16 *Str = DevicePathStr;
  CHAR16 *DeviceNodeStr;
  BOOLEAN IsInstanceEnd = FALSE;
  while ((DeviceNodeStr = DevPathGetNextNodeStr(&Str, &IsInstanceEnd)) != NULL) {
    TEXT_NODE DeviceNode = InternalConvertTextToDeviceNode(DeviceNodeStr);
    EFI_DEVICE_PATH_PROTOCOL *NewDevicePath = NULL;
    if (!DeviceNode.TooLong) {
      NewDevicePath = AppendDevicePathNode(DevicePath, (EFI_DEVICE_PATH_PROTOCOL *)DeviceNode.Node);
    }
    FreePool(DevicePath);
    if (DeviceNode.Node != NULL) {
      FreePool(DeviceNode.Node);
    }
    DevicePath = NewDevicePath;
    if (DevicePath != NULL && IsInstanceEnd) {
      EFI_DEVICE_PATH_PROTOCOL *InstanceEnd =
          CreateDeviceNode(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH);
      ASSERT_NOT_NULL(InstanceEnd);
      NewDevicePath = AppendDevicePathNode(DevicePath, InstanceEnd);
      FreePool(DevicePath);
      if (InstanceEnd != NULL) {
        FreePool(InstanceEnd);
      }
      DevicePath = NewDevicePath;
    }
    // An overlong node, or a join that ran out of memory: a path missing
    // nodes would name another device, so there is no path at all.
    if (DevicePath == NULL) {
      break;
    }
  }
  FreePool(DevicePathStr);
  return DevicePath;
}

}  // namespace

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDeviceNode(IN CONST CHAR16 *TextDeviceNode) {
  return (EFI_DEVICE_PATH_PROTOCOL *)InternalConvertTextToDeviceNode(TextDeviceNode).Node;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDevicePath(IN CONST CHAR16 *TextDevicePath) {
  return InternalConvertTextToDevicePath(TextDevicePath);
}
