// USB I/O protocol (UEFI specification, USB support chapter) and the USB
// standard descriptors it returns (USB 2.0, chapter 9).
#pragma once

#include <Uefi.h>

// Gives a USB driver access to one interface of a device: control, bulk, interrupt and isochronous
// transfers, plus the descriptors that describe the device. A driver typically reads the interface
// descriptor to see whether it supports the device, walks the endpoint descriptors for addresses,
// and passes those addresses to the transfer calls. Structures that cross the bus are byte-packed
// with their sizes asserted, while the protocol table keeps natural pointer layout.
inline EFI_GUID gEfiUsbIoProtocolGuid = {0x2b2f68d6, 0x0cd2, 0x44cf, {0x8e, 0x8b, 0xbb, 0xa2, 0x0b, 0x1b, 0x5b, 0x75}};

struct EFI_USB_IO_PROTOCOL;

#pragma pack(push, 1)

// The eight setup bytes of a control transfer, sent as they lie in memory. Bit 7 of RequestType
// gives the direction. Reading a device descriptor, for example, uses RequestType 0x80, Request 6,
// Value 0x0100 (type 1 in the high byte, index 0 in the low), Index 0 and Length 18.
struct EFI_USB_DEVICE_REQUEST {
  UINT8 RequestType;
  UINT8 Request;
  UINT16 Value;
  UINT16 Index;
  UINT16 Length;
};
static_assert(sizeof(EFI_USB_DEVICE_REQUEST) == 8, "EFI_USB_DEVICE_REQUEST layout");

struct EFI_USB_DEVICE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  // Binary-coded decimal: 0x0200 is USB 2.0.
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  // This and the next two fields are string indexes to pass as StringID, not text; 0 means the
  // device has no such string.
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;
  UINT8 NumConfigurations;
};
static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18, "EFI_USB_DEVICE_DESCRIPTOR layout");
static_assert(OFFSET_OF(EFI_USB_DEVICE_DESCRIPTOR, IdVendor) == 8, "EFI_USB_DEVICE_DESCRIPTOR layout");

struct EFI_USB_CONFIG_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  // Covers this descriptor and all that follow it in the configuration: one interface with two
  // endpoints gives 9 + 9 + 2 * 7 = 32. Reading only sizeof this structure misses the rest.
  UINT16 TotalLength;
  UINT8 NumInterfaces;
  UINT8 ConfigurationValue;
  UINT8 Configuration;
  UINT8 Attributes;
  // In 2 mA units for USB 2.0, so 50 means 100 mA.
  UINT8 MaxPower;
};
static_assert(sizeof(EFI_USB_CONFIG_DESCRIPTOR) == 9, "EFI_USB_CONFIG_DESCRIPTOR layout");

struct EFI_USB_INTERFACE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  // Leaves out endpoint 0, so an interface that uses only control transfers has 0 here.
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
};
static_assert(sizeof(EFI_USB_INTERFACE_DESCRIPTOR) == 9, "EFI_USB_INTERFACE_DESCRIPTOR layout");
static_assert(OFFSET_OF(EFI_USB_INTERFACE_DESCRIPTOR, InterfaceClass) == 5, "EFI_USB_INTERFACE_DESCRIPTOR layout");

struct EFI_USB_ENDPOINT_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  // Bit 7 is the direction and the low four bits the number: 0x81 is IN endpoint 1, 0x02 is OUT
  // endpoint 2.
  UINT8 EndpointAddress;
  // The low two bits give the transfer type: 0 control, 1 isochronous, 2 bulk, 3 interrupt.
  UINT8 Attributes;
  UINT16 MaxPacketSize;
  UINT8 Interval;
};
// Holds only because of the packing; natural alignment would pad the structure to 8 bytes and
// break a walk through back-to-back descriptors.
static_assert(sizeof(EFI_USB_ENDPOINT_DESCRIPTOR) == 7, "EFI_USB_ENDPOINT_DESCRIPTOR layout");

#pragma pack(pop)

// The direction has to agree with bit 7 of RequestType; EfiUsbNoData is for requests without a
// data stage.
enum EFI_USB_DATA_DIRECTION : UINT32 { EfiUsbDataIn, EfiUsbDataOut, EfiUsbNoData };

// Status here is a mask of USB transfer errors, not an EFI_STATUS; check it before using Data.
typedef EFI_STATUS(EFIAPI *EFI_ASYNC_USB_TRANSFER_CALLBACK)(IN VOID *Data, IN UINTN DataLength, IN VOID *Context,
                                                            IN UINT32 Status);

// Timeout is in milliseconds, and 0 waits until the transfer ends. The return value tells whether
// the call succeeded, and Status gives the USB result behind a device error.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_CONTROL_TRANSFER)(IN EFI_USB_IO_PROTOCOL *This,
                                                        IN EFI_USB_DEVICE_REQUEST *Request,
                                                        IN EFI_USB_DATA_DIRECTION Direction, IN UINT32 Timeout,
                                                        IN OUT VOID *Data OPTIONAL, IN UINTN DataLength OPTIONAL,
                                                        OUT UINT32 *Status);
// DataLength goes in as the buffer size and comes back as the bytes moved, so a short read of 13
// into 512 returns 13. Set it again before each call.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_BULK_TRANSFER)(IN EFI_USB_IO_PROTOCOL *This, IN UINT8 DeviceEndpoint,
                                                     IN OUT VOID *Data, IN OUT UINTN *DataLength, IN UINTN Timeout,
                                                     OUT UINT32 *Status);
// IsNewTransfer TRUE starts periodic polling, which calls back until a second call with FALSE for
// the same endpoint stops it. Stop it before freeing Context.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER)(
    IN EFI_USB_IO_PROTOCOL *This, IN UINT8 DeviceEndpoint, IN BOOLEAN IsNewTransfer, IN UINTN PollingInterval OPTIONAL,
    IN UINTN DataLength OPTIONAL, IN EFI_ASYNC_USB_TRANSFER_CALLBACK InterruptCallBack OPTIONAL,
    IN VOID *Context OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_SYNC_INTERRUPT_TRANSFER)(IN EFI_USB_IO_PROTOCOL *This, IN UINT8 DeviceEndpoint,
                                                               IN OUT VOID *Data, IN OUT UINTN *DataLength,
                                                               IN UINTN Timeout, OUT UINT32 *Status);
// DataLength is passed by value, so unlike bulk no moved count comes back.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_ISOCHRONOUS_TRANSFER)(IN EFI_USB_IO_PROTOCOL *This, IN UINT8 DeviceEndpoint,
                                                            IN OUT VOID *Data, IN UINTN DataLength, OUT UINT32 *Status);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_ASYNC_ISOCHRONOUS_TRANSFER)(
    IN EFI_USB_IO_PROTOCOL *This, IN UINT8 DeviceEndpoint, IN OUT VOID *Data, IN UINTN DataLength,
    IN EFI_ASYNC_USB_TRANSFER_CALLBACK IsochronousCallBack, IN VOID *Context OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_DEVICE_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL *This,
                                                             OUT EFI_USB_DEVICE_DESCRIPTOR *DeviceDescriptor);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_CONFIG_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL *This,
                                                             OUT EFI_USB_CONFIG_DESCRIPTOR *ConfigurationDescriptor);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_INTERFACE_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL *This,
                                                                OUT EFI_USB_INTERFACE_DESCRIPTOR *InterfaceDescriptor);
// EndpointIndex is a position counted from 0, not an endpoint address; loop it up to NumEndpoints
// of the interface.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL *This, IN UINT8 EndpointIndex,
                                                               OUT EFI_USB_ENDPOINT_DESCRIPTOR *EndpointDescriptor);
// The driver allocates String, and the caller frees it from pool.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_STRING_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL *This, IN UINT16 LangID,
                                                             IN UINT8 StringID, OUT CHAR16 **String);
// TableSize is in bytes: two language ids give 4.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_SUPPORTED_LANGUAGE)(IN EFI_USB_IO_PROTOCOL *This, OUT UINT16 **LangIDTable,
                                                              OUT UINT16 *TableSize);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_PORT_RESET)(IN EFI_USB_IO_PROTOCOL *This);

struct EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_CONTROL_TRANSFER UsbControlTransfer;
  EFI_USB_IO_BULK_TRANSFER UsbBulkTransfer;
  EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER UsbAsyncInterruptTransfer;
  EFI_USB_IO_SYNC_INTERRUPT_TRANSFER UsbSyncInterruptTransfer;
  EFI_USB_IO_ISOCHRONOUS_TRANSFER UsbIsochronousTransfer;
  EFI_USB_IO_ASYNC_ISOCHRONOUS_TRANSFER UsbAsyncIsochronousTransfer;
  EFI_USB_IO_GET_DEVICE_DESCRIPTOR UsbGetDeviceDescriptor;
  EFI_USB_IO_GET_CONFIG_DESCRIPTOR UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR UsbGetInterfaceDescriptor;
  EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR UsbGetEndpointDescriptor;
  EFI_USB_IO_GET_STRING_DESCRIPTOR UsbGetStringDescriptor;
  EFI_USB_IO_GET_SUPPORTED_LANGUAGE UsbGetSupportedLanguages;
  EFI_USB_IO_PORT_RESET UsbPortReset;
};
// Eight pointers come before this member. The check catches an inserted or dropped entry, though
// not two swapped ones, since all the pointers are the same size.
static_assert(OFFSET_OF(EFI_USB_IO_PROTOCOL, UsbGetInterfaceDescriptor) == 8 * sizeof(VOID *),
              "EFI_USB_IO_PROTOCOL layout");
static_assert(sizeof(EFI_USB_IO_PROTOCOL) == 13 * sizeof(VOID *), "EFI_USB_IO_PROTOCOL layout");
