// A file on a TFTP server, named by an IPv4 node and the file-path nodes
// after it: an address from DHCP (unless the node gives a static one), an
// MTFTP4 child aimed at the node's server, the announced size, and the
// download into pages with its progress on the console.
#include "BdsInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/Mtftp4.h>

namespace {

constexpr UINT16 kTimeoutSeconds = 4;
constexpr UINT16 kTryCount = 6;
constexpr UINT8 kDhcpParameterRequestList = 55;
constexpr UINT8 kDhcpSubnetMask = 1;
constexpr UINT8 kDhcpRouter = 3;

// A child of a service binding on the network controller, its protocol
// opened by this image; closed and destroyed when the loader is done.
template <typename T>
class ServiceChild {
 public:
  ServiceChild(EFI_HANDLE Controller, EFI_GUID *Binding, EFI_GUID *Protocol)
      : mController(Controller), mBinding(Binding), mProtocol(Protocol) {}
  ServiceChild(const ServiceChild &) = delete;
  ServiceChild &operator=(const ServiceChild &) = delete;
  ~ServiceChild() {
    mOpened.Close();
    if (mChild != NULL) {
      NetLibDestroyServiceChild(mController, gImageHandle, mBinding, mChild);
    }
  }

  EFI_STATUS Create() {
    EFI_STATUS Status = NetLibCreateServiceChild(mController, gImageHandle, mBinding, &mChild);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    return mOpened.Open(mChild, mProtocol, gImageHandle, mController, EFI_OPEN_PROTOCOL_BY_DRIVER);
  }

  T *operator->() const { return mOpened.Get(); }
  T *Get() const { return mOpened.Get(); }

 private:
  EFI_HANDLE mController;
  EFI_GUID *mBinding;
  EFI_GUID *mProtocol;
  EFI_HANDLE mChild = NULL;
  Zel::OpenedProtocol<T> mOpened;
};

// A DHCP4 run this loader started, stopped again when the loader is done;
// one that another user started is left running.
class DhcpRun {
 public:
  explicit DhcpRun(EFI_DHCP4_PROTOCOL *Dhcp4) : mDhcp4(Dhcp4) {}
  DhcpRun(const DhcpRun &) = delete;
  DhcpRun &operator=(const DhcpRun &) = delete;
  ~DhcpRun() {
    if (mStarted) {
      mDhcp4->Stop(mDhcp4);
    }
  }
  VOID Started() { mStarted = TRUE; }

 private:
  EFI_DHCP4_PROTOCOL *mDhcp4;
  BOOLEAN mStarted = FALSE;
};

// A lease with the subnet mask and the router, on a DHCP4 instance that may
// already be configured or running for another user.
EFI_STATUS ObtainLease(EFI_DHCP4_PROTOCOL *Dhcp4, DhcpRun *Run, EFI_DHCP4_MODE_DATA *Lease) {
  UINT8 RequestList[] = {kDhcpParameterRequestList, 2, kDhcpSubnetMask, kDhcpRouter};
  EFI_DHCP4_PACKET_OPTION *Options[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(RequestList)};
  EFI_DHCP4_CONFIG_DATA Config{};
  Config.OptionCount = 1;
  Config.OptionList = Options;
  EFI_STATUS Status = Dhcp4->Configure(Dhcp4, &Config);
  if (EFI_ERROR(Status) && Status != EFI_ACCESS_DENIED) {
    Print(u"Error while configuring the DHCP4 protocol\n");
    return Status;
  }
  Status = Dhcp4->Start(Dhcp4, NULL);
  if (!EFI_ERROR(Status)) {
    Run->Started();
  } else if (Status != EFI_ALREADY_STARTED) {
    Print(u"DHCP configuration failed\n");
    return Status;
  }
  Status = Dhcp4->GetModeData(Dhcp4, Lease);
  if (EFI_ERROR(Status) || Lease->State != Dhcp4Bound) {
    Print(u"DHCP configuration failed\n");
    return EFI_ERROR(Status) ? Status : EFI_TIMEOUT;
  }
  return EFI_SUCCESS;
}

// The file name: the text of every node after the IPv4 node, in 8 bits.
CHAR8 *FileNameAfter(CONST EFI_DEVICE_PATH_PROTOCOL *Ip4Node) {
  Zel::PoolPtr<CHAR16> Text(ConvertDevicePathToText(NextDevicePathNode(Ip4Node), FALSE, FALSE));
  if (!Text) {
    return NULL;
  }
  UINTN Length = StrLen(Text.Get()) + 1;
  Zel::PoolPtr<CHAR8> Name(static_cast<CHAR8 *>(AllocatePool(Length)));
  if (!Name || UnicodeStrToAsciiStrS(Text.Get(), Name.Get(), Length) != RETURN_SUCCESS) {
    return NULL;
  }
  return Name.Take();
}

EFI_STATUS EFIAPI BdsTftpShowProgress(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token, IN UINT16 PacketLen,
                                      IN EFI_MTFTP4_PACKET *Packet) {
  CHAR16 Text[BDS_TFTP_PROGRESS_TEXT_LENGTH];
  BdsTftpProgressText(static_cast<BDS_TFTP_CONTEXT *>(Token->Context), reinterpret_cast<CONST UINT8 *>(Packet),
                      PacketLen, Text);
  if (Text[0] != 0) {
    Print(u"%s", Text);
  }
  return EFI_SUCCESS;
}

// Reads the file into pages, growing the buffer while the server sends more
// than it holds, up to the largest buffer.
EFI_STATUS Download(EFI_MTFTP4_PROTOCOL *Mtftp4, CHAR8 *FileName, UINT64 BufferSize, BDS_TFTP_CONTEXT *Context,
                    EFI_ALLOCATE_TYPE Type, EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  CONST EFI_PHYSICAL_ADDRESS Requested = *Image;
  for (;;) {
    CONST UINTN Pages = EFI_SIZE_TO_PAGES((UINTN)BufferSize);
    *Image = Requested;
    EFI_STATUS Status = gBS->AllocatePages(Type, EfiBootServicesCode, Pages, Image);
    if (EFI_ERROR(Status)) {
      Print(u"Failed to allocate space for image\n");
      return Status;
    }
    Context->DownloadedNbOfBytes = 0;
    Context->LastReportedNbOfBytes = 0;
    EFI_MTFTP4_TOKEN Token{};
    Token.Filename = reinterpret_cast<UINT8 *>(FileName);
    Token.BufferSize = BufferSize;
    Token.Buffer = reinterpret_cast<VOID *>((UINTN)*Image);
    Token.CheckPacket = BdsTftpShowProgress;
    Token.Context = Context;
    Print(u"Downloading the file <%a> from the TFTP server\n", FileName);
    Status = Mtftp4->ReadFile(Mtftp4, &Token);
    Print(u"\n");
    if (!EFI_ERROR(Status)) {
      // The caller frees the pages of the file's size: the rest of a larger
      // buffer goes back now.
      CONST UINTN Kept = EFI_SIZE_TO_PAGES((UINTN)Token.BufferSize);
      if (Kept < Pages) {
        gBS->FreePages(*Image + EFI_PAGES_TO_SIZE(Kept), Pages - Kept);
      }
      if (ImageSize != NULL) {
        *ImageSize = (UINTN)Token.BufferSize;
      }
      return EFI_SUCCESS;
    }
    gBS->FreePages(*Image, Pages);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    Print(u"Downloading failed, file larger than expected.\n");
    Status = BdsTftpNextBufferSize(BufferSize, &BufferSize);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
}

EFI_STATUS LoadOverTftp(EFI_HANDLE Controller, CONST IPv4_DEVICE_PATH *Node, EFI_ALLOCATE_TYPE Type,
                        EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  ServiceChild<EFI_DHCP4_PROTOCOL> Dhcp4(Controller, &gEfiDhcp4ServiceBindingProtocolGuid, &gEfiDhcp4ProtocolGuid);
  EFI_STATUS Status = EFI_SUCCESS;
  if (!Node->StaticIpAddress) {
    Status = Dhcp4.Create();
    if (EFI_ERROR(Status)) {
      Print(u"Unable to open DHCP4 protocol\n");
      return Status;
    }
  }
  ServiceChild<EFI_MTFTP4_PROTOCOL> Mtftp4(Controller, &gEfiMtftp4ServiceBindingProtocolGuid, &gEfiMtftp4ProtocolGuid);
  Status = Mtftp4.Create();
  if (EFI_ERROR(Status)) {
    Print(u"Unable to open MTFTP4 protocol\n");
    return Status;
  }

  EFI_MTFTP4_CONFIG_DATA Config{};
  Config.TimeoutValue = kTimeoutSeconds;
  Config.TryCount = kTryCount;
  Config.ServerIp = Node->RemoteIpAddress;
  DhcpRun Run(Dhcp4.Get());
  if (Node->StaticIpAddress) {
    Config.StationIp = Node->LocalIpAddress;
    Config.SubnetMask = Node->SubnetMask;
    Config.GatewayIp = Node->GatewayIpAddress;
  } else {
    EFI_DHCP4_MODE_DATA Lease{};
    Status = ObtainLease(Dhcp4.Get(), &Run, &Lease);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Config.StationIp = Lease.ClientAddress;
    Config.SubnetMask = Lease.SubnetMask;
    Config.GatewayIp = Lease.RouterAddress;
  }
  Status = Mtftp4->Configure(Mtftp4.Get(), &Config);
  if (EFI_ERROR(Status)) {
    Print(u"Error while configuring the MTFTP4 protocol\n");
    return Status;
  }

  Zel::PoolPtr<CHAR8> FileName(FileNameAfter(&Node->Header));
  if (!FileName) {
    return EFI_OUT_OF_RESOURCES;
  }
  BDS_TFTP_CONTEXT Context{};
  if (EFI_ERROR(TftpGetFileSize(Mtftp4.Get(), FileName.Get(), &Context.FileSize))) {
    Context.FileSize = 0;
  }
  UINT64 BufferSize = 0;
  Status = BdsTftpFirstBufferSize(Context.FileSize, &BufferSize);
  if (EFI_ERROR(Status)) {
    Print(u"Downloading failed, file larger than expected.\n");
    return Status;
  }
  return Download(Mtftp4.Get(), FileName.Get(), BufferSize, &Context, Type, Image, ImageSize);
}

}  // namespace

BOOLEAN BdsTftpLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                               EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  if (IsDevicePathEnd(RemainingDevicePath) || !(BdsNodeIs(RemainingDevicePath, MESSAGING_DEVICE_PATH, MSG_IPv4_DP) ||
                                                BdsNodeIs(RemainingDevicePath, MESSAGING_DEVICE_PATH, MSG_IPv6_DP))) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Next = NextDevicePathNode(RemainingDevicePath);
  VOID *Interface = NULL;
  return !IsDevicePathEnd(Next) && BdsNodeIs(Next, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP) &&
         !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface)) &&
         !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiMtftp4ServiceBindingProtocolGuid, &Interface));
}

EFI_STATUS BdsTftpLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                             EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                             EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  // Only IPv4 servers are reached, and only through a node that carries
  // every field the loader reads.
  EFI_STATUS Status = EFI_UNSUPPORTED;
  if (BdsNodeIs(RemainingDevicePath, MESSAGING_DEVICE_PATH, MSG_IPv4_DP) &&
      DevicePathNodeLength(RemainingDevicePath) >= sizeof(IPv4_DEVICE_PATH)) {
    Status =
        LoadOverTftp(Handle, reinterpret_cast<CONST IPv4_DEVICE_PATH *>(RemainingDevicePath), Type, Image, ImageSize);
  }
  if (EFI_ERROR(Status)) {
    *Image = 0;
    Print(u"Failed to download the file - Error=%r\n", Status);
  }
  return Status;
}
