// The iSCSI driver's binding: on an interface with the TCP4 service it reads
// the interface's settings, logs a session in to the target and publishes a
// handle with the session's extended SCSI pass-thru and device path, on
// which the SCSI bus finds the target's units.
#include <Guid/EventGroup.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/DriverBinding.h>

#include "IScsiConfig.h"
#include "IScsiConfigPage.h"
#include "IScsiIbft.h"

namespace {

// Binds the driver to network interfaces and turns each successful login into a handle the SCSI
// bus can use. The entry point installs the binding, the initiator name and the configuration
// page; after that the firmware calls Supported, Start and Stop per interface. Start builds one
// ISCSI_DRIVER_DATA record, marks the interface with a private protocol that lies inside the
// record, and then logs in. Stop gets the record back from that marker, or from the pass-thru
// protocol when called for children, and takes it apart. Unload disconnects the managed interfaces
// before it removes what the entry point installed.
EFI_STATUS EFIAPI IScsiDriverBindingSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                              IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL);
EFI_STATUS EFIAPI IScsiDriverBindingStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                          IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL);
EFI_STATUS EFIAPI IScsiDriverBindingStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                         IN UINTN NumberOfChildren, IN EFI_HANDLE *ChildHandleBuffer OPTIONAL);

// The two handles start as NULL and belong to the installed binding; IScsiUnload later reads
// DriverBindingHandle from here to disconnect exactly this driver.
EFI_DRIVER_BINDING_PROTOCOL mIScsiDriverBinding = {
    IScsiDriverBindingSupported, IScsiDriverBindingStart, IScsiDriverBindingStop, 0x0A, NULL, NULL};

// Some node of the remaining path names an iSCSI target; NULL asks for any.
BOOLEAN IScsiIsDevicePathSupported(EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  if (RemainingDevicePath == NULL) {
    return TRUE;
  }
  // A path that is only an end node names no target and is refused, unlike NULL.
  for (EFI_DEVICE_PATH_PROTOCOL *Node = RemainingDevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_ISCSI_DP) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID EFIAPI IScsiOnExitBootService(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Private = static_cast<ISCSI_DRIVER_DATA *>(Context);
  gBS->CloseEvent(Private->ExitBootServiceEvent);
  // IScsiCleanDriverData closes the event only when this is not NULL, so clearing it prevents a
  // second close.
  Private->ExitBootServiceEvent = NULL;
  // The operating system takes the interface over: every connection goes.
  IScsiSessionAbort(&Private->Session);
}

// Makes the record and a new handle that carries its pass-thru protocol, before there is any
// session. Each failure undoes the steps before it and gives NULL. The handle gets its device path
// only after a login, in IScsiDriverBindingStart.
ISCSI_DRIVER_DATA *IScsiCreateDriverData(EFI_HANDLE Image, EFI_HANDLE Controller) {
  auto *Private = static_cast<ISCSI_DRIVER_DATA *>(AllocateZeroPool(sizeof(ISCSI_DRIVER_DATA)));
  if (Private == NULL) {
    return NULL;
  }
  Private->Signature = ISCSI_DRIVER_DATA_SIGNATURE;
  Private->Image = Image;
  Private->Controller = Controller;
  // The event carries the record as its context, so it has to be closed before the record is
  // freed.
  if (EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IScsiOnExitBootService, Private,
                                   &gEfiEventExitBootServicesGuid, &Private->ExitBootServiceEvent))) {
    FreePool(Private);
    return NULL;
  }
  // Each record has its own copy of the protocol rather than a shared one:
  // IScsiDriverDataFromPassThru finds the record from the protocol's address, and Mode must point
  // at this record's data.
  Private->ExtScsiPassThru = mIScsiExtScsiPassThruTemplate;
  Private->ExtScsiPassThruMode.AdapterId = ISCSI_PASS_THRU_ADAPTER_ID;
  Private->ExtScsiPassThruMode.Attributes =
      EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL;
  Private->ExtScsiPassThruMode.IoAlign = ISCSI_PASS_THRU_IO_ALIGN;
  Private->ExtScsiPassThru.Mode = &Private->ExtScsiPassThruMode;
  // The record was zeroed, so the handle is NULL here and the call creates a new one. Mode is
  // filled in first because others can find the protocol as soon as it is installed.
  if (EFI_ERROR(gBS->InstallProtocolInterface(&Private->ExtScsiPassThruHandle, &gEfiExtScsiPassThruProtocolGuid,
                                              EFI_NATIVE_INTERFACE, &Private->ExtScsiPassThru))) {
    gBS->CloseEvent(Private->ExitBootServiceEvent);
    FreePool(Private);
    return NULL;
  }
  IScsiSessionInit(&Private->Session, FALSE);
  Private->Session.Image = Image;
  Private->Session.Controller = Controller;
  return Private;
}

// Takes down the device path, the pass-thru protocol, the event and the record, in that order. On
// an error the record stays allocated and whatever is still installed remains valid; on success
// Private is gone and must not be used again.
EFI_STATUS IScsiCleanDriverData(ISCSI_DRIVER_DATA *Private) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Private->DevicePath != NULL) {
    Status = gBS->UninstallProtocolInterface(Private->ExtScsiPassThruHandle, &gEfiDevicePathProtocolGuid,
                                             Private->DevicePath);
    if (EFI_ERROR(Status)) {
      return Status;  // the SCSI bus still holds the handle: keep the record
    }
    FreePool(Private->DevicePath);
    // Cleared so that a later call, after a failure further down, does not uninstall and free the
    // path twice.
    Private->DevicePath = NULL;
  }
  if (Private->ExtScsiPassThruHandle != NULL) {
    Status = gBS->UninstallProtocolInterface(Private->ExtScsiPassThruHandle, &gEfiExtScsiPassThruProtocolGuid,
                                             &Private->ExtScsiPassThru);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The event is already NULL if the exit-boot-services handler has run.
  if (Private->ExitBootServiceEvent != NULL) {
    gBS->CloseEvent(Private->ExitBootServiceEvent);
  }
  FreePool(Private);
  return Status;
}

// The interface's own path and one IPv4 node that names the session's
// addresses and the target's port; the TCP children carry no path of their
// own, so the node is made from the settings the connection used.
EFI_DEVICE_PATH_PROTOCOL *IScsiGetTcpConnDevicePath(ISCSI_DRIVER_DATA *Private) {
  // The settings describe a real connection only after a login. The path returned is the caller's
  // to free, and NULL covers a missing session, an interface without a path and a lack of memory
  // alike.
  if (Private->Session.State != ISCSI_SESSION_LOGGED_IN) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Interface = DevicePathFromHandle(Private->Controller);
  if (Interface == NULL) {
    return NULL;
  }
  CONST ISCSI_SESSION_CONFIG_NVDATA *NvData = &Private->Session.ConfigData.NvData;
  IPv4_DEVICE_PATH Node;
  ZeroMem(&Node, sizeof(Node));
  Node.Header.Type = MESSAGING_DEVICE_PATH;
  Node.Header.SubType = MSG_IPv4_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof(Node));
  Node.LocalIpAddress = NvData->LocalIp;
  Node.RemoteIpAddress = NvData->TargetIp;
  // Zero, as the settings name no local port.
  Node.LocalPort = 0;
  Node.RemotePort = NvData->TargetPort;
  Node.Protocol = 6;  // TCP
  Node.StaticIpAddress = !NvData->InitiatorInfoFromDhcp;
  Node.GatewayIpAddress = NvData->Gateway;
  Node.SubnetMask = NvData->SubnetMask;
  // This builds a new path in pool memory and leaves the interface's own path as it was.
  return AppendDevicePathNode(Interface, &Node.Header);
}

// Only tests for protocols, so nothing is left open whatever the answer. The settings are
// consulted last, after the cheaper checks have ruled out interfaces that are already marked, have
// no TCP4 service or are not asked for by the remaining path.
EFI_STATUS EFIAPI IScsiDriverBindingSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                              IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  // The marker is installed by Start and stays even when the login fails, so such an interface
  // also counts as started until Stop.
  if (!EFI_ERROR(gBS->OpenProtocol(ControllerHandle, &gQuorrelPrivateGuid, NULL, This->DriverBindingHandle,
                                   ControllerHandle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  if (EFI_ERROR(gBS->OpenProtocol(ControllerHandle, &gEfiTcp4ServiceBindingProtocolGuid, NULL,
                                  This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL)) ||
      !IScsiIsDevicePathSupported(RemainingDevicePath)) {
    return EFI_UNSUPPORTED;
  }
  // The DHCP4 service is demanded only when the stored settings use it; with static settings its
  // absence does not matter.
  if (IScsiDhcpIsConfigured(ControllerHandle) &&
      EFI_ERROR(gBS->OpenProtocol(ControllerHandle, &gEfiDhcp4ServiceBindingProtocolGuid, NULL,
                                  This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// The login, once more when the target redirected it and only once.
EFI_STATUS LogIn(ISCSI_SESSION *Session) {
  EFI_STATUS Status = IScsiSessionLogin(Session);
  // EFI_MEDIA_CHANGED is how a redirect is reported. A second redirect is returned as it is and,
  // being an error code, ends the start.
  return Status == EFI_MEDIA_CHANGED ? IScsiSessionLogin(Session) : Status;
}

// Works in two stages divided by the marker protocol. A failure before the marker is installed
// undoes everything; a failure after it aborts the session and returns the error, but leaves the
// record, the TCP4 child and the page entry for Stop to remove.
EFI_STATUS EFIAPI IScsiDriverBindingStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                          IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  ISCSI_DRIVER_DATA *Private = IScsiCreateDriverData(This->DriverBindingHandle, ControllerHandle);
  if (Private == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Tcp4 = NULL;
  EFI_STATUS Status = NetLibCreateServiceChild(ControllerHandle, This->DriverBindingHandle,
                                               &gEfiTcp4ServiceBindingProtocolGuid, &Private->ChildHandle);
  if (!EFI_ERROR(Status)) {
    // This open ties the TCP4 child to the interface. IScsiTestManagedDevice recognises a managed
    // child by it, and Stop can follow it from the child back to the interface.
    Status = gBS->OpenProtocol(Private->ChildHandle, &gEfiTcp4ProtocolGuid, &Tcp4, This->DriverBindingHandle,
                               ControllerHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  }
  if (!EFI_ERROR(Status)) {
    // The marker's interface pointer is the address of a field inside the record, which is how
    // Stop finds the record again.
    Status = gBS->InstallProtocolInterface(&ControllerHandle, &gQuorrelPrivateGuid, EFI_NATIVE_INTERFACE,
                                           &Private->IScsiIdentifier);
  }
  if (EFI_ERROR(Status)) {
    // Nothing marks the interface yet, so nothing would find the record.
    if (Private->ChildHandle != NULL) {
      // If it was the open that failed, there is nothing to close and this call merely returns an
      // error.
      gBS->CloseProtocol(Private->ChildHandle, &gEfiTcp4ProtocolGuid, This->DriverBindingHandle, ControllerHandle);
      NetLibDestroyServiceChild(ControllerHandle, This->DriverBindingHandle, &gEfiTcp4ServiceBindingProtocolGuid,
                                Private->ChildHandle);
    }
    // No device path is set yet, so this removes the pass-thru protocol, the event and the record.
    IScsiCleanDriverData(Private);
    return Status;
  }
  // From here the record stays with the marked interface until Stop, and
  // the page lists the interface whether or not a session starts.
  IScsiConfigUpdateForm(ControllerHandle, TRUE);
  // Every step from here on runs only while Status is still a success, so the first failure falls
  // through to the abort below.
  Status = IScsiGetConfigData(Private);
  if (!EFI_ERROR(Status)) {
    Status = LogIn(&Private->Session);
  }
  if (!EFI_ERROR(Status)) {
    Private->DevicePath = IScsiGetTcpConnDevicePath(Private);
    Status = Private->DevicePath == NULL
                 ? EFI_OUT_OF_RESOURCES
                 : gBS->InstallProtocolInterface(&Private->ExtScsiPassThruHandle, &gEfiDevicePathProtocolGuid,
                                                 EFI_NATIVE_INTERFACE, Private->DevicePath);
    // A path that was never installed must not stay in the record, or IScsiCleanDriverData would
    // fail to uninstall it and keep the record for good.
    if (EFI_ERROR(Status) && Private->DevicePath != NULL) {
      FreePool(Private->DevicePath);
      Private->DevicePath = NULL;
    }
  }
  if (!EFI_ERROR(Status)) {
    // Records the session's handle as a child of the TCP4 child, so that the firmware knows what
    // depends on the connection.
    Status = gBS->OpenProtocol(Private->ChildHandle, &gEfiTcp4ProtocolGuid, &Tcp4, This->DriverBindingHandle,
                               Private->ExtScsiPassThruHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
  // The session's handle is also a child of the interface itself, so a
  // recursive connect of the interface reaches it in the same pass.
  VOID *TcpService = NULL;
  if (!EFI_ERROR(Status)) {
    Status =
        gBS->OpenProtocol(ControllerHandle, &gEfiTcp4ServiceBindingProtocolGuid, &TcpService, This->DriverBindingHandle,
                          Private->ExtScsiPassThruHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "iSCSI: the session did not start: %r\n", Status));
    IScsiSessionAbort(&Private->Session);
    return Status;
  }
  // Comes last, when the session is logged in and its handle is complete.
  IScsiPublishIbft();
  return EFI_SUCCESS;
}

// The firmware calls this first with the children to stop and then with none. The first call only
// drops the session handle's open of the TCP4 child; the second does the real work on the
// interface and frees the record.
EFI_STATUS EFIAPI IScsiDriverBindingStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                         IN UINTN NumberOfChildren, IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  if (NumberOfChildren != 0) {
    EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru = NULL;
    // Start makes one session handle per interface, so the first child is the one looked at.
    if (EFI_ERROR(gBS->OpenProtocol(ChildHandleBuffer[0], &gEfiExtScsiPassThruProtocolGuid, (VOID **)&PassThru,
                                    This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      return EFI_DEVICE_ERROR;
    }
    ISCSI_DRIVER_DATA *Private = IScsiDriverDataFromPassThru(PassThru);
    gBS->CloseProtocol(Private->ChildHandle, &gEfiTcp4ProtocolGuid, This->DriverBindingHandle,
                       Private->ExtScsiPassThruHandle);
    return EFI_SUCCESS;
  }
  // Stop comes for the interface itself, or for a TCP4 child that leads
  // back to it.
  EFI_HANDLE Interface = ControllerHandle;
  UINTN *Identifier = NULL;
  // The marker tells the two cases apart. A handle without it is taken for a TCP4 child, as
  // happens when IScsiUnload disconnects one, and the interface is looked up through the open that
  // Start made.
  if (EFI_ERROR(gBS->HandleProtocol(Interface, &gQuorrelPrivateGuid, (VOID **)&Identifier))) {
    Interface = NetLibGetNicHandle(ControllerHandle, &gEfiTcp4ProtocolGuid);
  }
  if (Interface == NULL ||
      EFI_ERROR(gBS->OpenProtocol(Interface, &gQuorrelPrivateGuid, (VOID **)&Identifier, This->DriverBindingHandle,
                                  Interface, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  ISCSI_DRIVER_DATA *Private = IScsiDriverDataFromIdentifier(Identifier);
  // All the opens made by Start are closed before the child is destroyed, so that none is left
  // referring to it. The child-controller open of TCP4 may already be gone from the earlier call
  // with children, in which case closing it again finds nothing.
  gBS->CloseProtocol(Interface, &gEfiTcp4ServiceBindingProtocolGuid, This->DriverBindingHandle,
                     Private->ExtScsiPassThruHandle);
  gBS->CloseProtocol(Private->ChildHandle, &gEfiTcp4ProtocolGuid, This->DriverBindingHandle,
                     Private->ExtScsiPassThruHandle);
  gBS->CloseProtocol(Private->ChildHandle, &gEfiTcp4ProtocolGuid, This->DriverBindingHandle, Interface);
  NetLibDestroyServiceChild(Interface, This->DriverBindingHandle, &gEfiTcp4ServiceBindingProtocolGuid,
                            Private->ChildHandle);
  Private->ChildHandle = NULL;
  // From here Supported no longer sees the interface as started. The marker lies inside the
  // record, so it has to be removed before the record is freed.
  gBS->UninstallProtocolInterface(Interface, &gQuorrelPrivateGuid, &Private->IScsiIdentifier);
  IScsiConfigUpdateForm(Interface, FALSE);
  IScsiSessionAbort(&Private->Session);
  // Rebuilt without this interface, which is no longer marked.
  IScsiPublishIbft();
  // If the pass-thru handle is still in use, its error is returned and the record is kept in
  // memory.
  return IScsiCleanDriverData(Private);
}

// EFI_SUCCESS when this driver manages Controller through ProtocolGuid.
EFI_STATUS IScsiTestManagedDevice(EFI_HANDLE Controller, EFI_HANDLE DriverBindingHandle, EFI_GUID *ProtocolGuid) {
  ASSERT_NOT_NULL(ProtocolGuid);
  EFI_HANDLE Interface = NetLibGetNicHandle(Controller, ProtocolGuid);
  if (Interface == NULL) {
    return EFI_UNSUPPORTED;
  }
  VOID *Protocol = NULL;
  // A trial open shows who holds the protocol: EFI_ALREADY_STARTED means this same driver already
  // has it open for this interface. Success means it did not, so the trial open is closed again;
  // any other error, such as another driver's hold, also counts as not managed.
  EFI_STATUS Status = gBS->OpenProtocol(Controller, ProtocolGuid, &Protocol, DriverBindingHandle, Interface,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(Status)) {
    gBS->CloseProtocol(Controller, ProtocolGuid, DriverBindingHandle, Interface);
    return EFI_UNSUPPORTED;
  }
  return Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

}  // namespace

// Stops every managed interface first, then removes the binding so that no new Start can come,
// then the page, and the initiator name last. That name is what keeps a second copy of the driver
// out, so it stands until the rest is gone.
EFI_STATUS EFIAPI IScsiUnload(IN EFI_HANDLE ImageHandle) {
  Zel::HandleBuffer Handles;
  EFI_STATUS Status = Handles.Locate(AllHandles, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (EFI_HANDLE Handle : Handles) {
    // Matches the TCP4 children rather than the interfaces, because it is on the children that
    // this driver holds TCP4 open.
    if (!EFI_ERROR(IScsiTestManagedDevice(Handle, mIScsiDriverBinding.DriverBindingHandle, &gEfiTcp4ProtocolGuid))) {
      Status = gBS->DisconnectController(Handle, mIScsiDriverBinding.DriverBindingHandle, NULL);
      if (EFI_ERROR(Status)) {
        // One interface that cannot be stopped ends the unload with the binding still installed;
        // those already disconnected stay so.
        return Status;
      }
    }
  }
  Status = gBS->UninstallProtocolInterface(ImageHandle, &gEfiDriverBindingProtocolGuid, &mIScsiDriverBinding);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  IScsiConfigFormUnload();
  return gBS->UninstallProtocolInterface(ImageHandle, &gEfiIScsiInitiatorNameProtocolGuid, &mIScsiInitiatorName);
}

// Installs the binding, the initiator name and the page in turn. If a later step fails, the
// earlier ones are removed again, so an error leaves no protocol pointing into an image about to
// be unloaded.
EFI_STATUS EFIAPI IScsiDriverEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Existing = NULL;
  // One initiator name per system: a second copy of the driver stays out.
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiIScsiInitiatorNameProtocolGuid, NULL, &Existing))) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status =
      InstallDriverBindingAndComponentNames(ImageHandle, SystemTable, &mIScsiDriverBinding, ImageHandle, NULL, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->InstallProtocolInterface(&ImageHandle, &gEfiIScsiInitiatorNameProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &mIScsiInitiatorName);
  if (!EFI_ERROR(Status)) {
    Status = IScsiConfigFormInit();
    if (EFI_ERROR(Status)) {
      gBS->UninstallProtocolInterface(ImageHandle, &gEfiIScsiInitiatorNameProtocolGuid, &mIScsiInitiatorName);
    }
  }
  // Reached with an error when either the name or the page failed; the name has been removed above
  // if it had been installed, which leaves the binding.
  if (EFI_ERROR(Status)) {
    gBS->UninstallProtocolInterface(ImageHandle, &gEfiDriverBindingProtocolGuid, &mIScsiDriverBinding);
  }
  return Status;
}
