// tftp: downloads one file from a TFTP server through the MTFTP4 child of
// the first interface that can, and stores it as a local file.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/TftpFileSizeLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/Mtftp4.h>
#include <Protocol/ServiceBinding.h>

#include "TftpChecks.h"
#include "UefiShellTftpCommandLibStrDefs.h"

// Source of the message texts in this library; NULL while the profile is off or after the
// destructor ran.
EFI_HII_HANDLE gShellTftpHiiHandle = NULL;

namespace {

constexpr EFI_GUID kTftpPackageListGuid = {
    0x738a9314, 0x82c1, 0x4592, {0x8f, 0xf7, 0xc1, 0xbd, 0xf1, 0xb2, 0x0e, 0xd4}};
constexpr UINT8 kTftpProfileBit = 0x08;
// The block size a TFTP server uses when the request carries no blksize option.
constexpr UINT16 kDefaultBlockSize = 512;
constexpr UINT16 kMinBlockSize = 8;
constexpr UINT16 kMaxBlockSize = 65464;
constexpr UINTN kNicNameLength = 16;  // at most 15 characters

// Each flag takes a value; the row with a NULL name ends the table.
constexpr SHELL_OPTION_ROW kTftpOptions[] = {{u"-i", OptionValue}, {u"-l", OptionValue}, {u"-r", OptionValue},
                                             {u"-c", OptionValue}, {u"-t", OptionValue}, {u"-s", OptionValue},
                                             {NULL, OptionKindEnd}};

// Defaults for a request: the interface's own station address, any local port, server port 69, 6
// tries and a timeout of 4 seconds. RunTftp always fills in the server address, and -l, -r, -c and
// -t replace the other numbers.
constexpr EFI_MTFTP4_CONFIG_DATA kConfigTemplate = {
    TRUE, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, 0, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, 69, 6, 4};

VOID FreeParamPackage(LIST_ENTRY *Package) {
  ShellParamFreePackage(Package);
}
using ParamPackage = Zel::Owner<LIST_ENTRY *, FreeParamPackage>;

// Returns the status as well as printing, so that a caller can report and leave in one statement.
SHELL_STATUS InvalidArgument(CONST CHAR16 *Text) {
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellTftpHiiHandle, u"tftp", Text);
  return SHELL_INVALID_PARAMETER;
}

// Prints the message itself on failure and leaves Value alone, so callers just return. 65535 is
// accepted; 65536 is refused, as the cast would turn it into 0.
BOOLEAN StringToUint16(CONST CHAR16 *Text, UINT16 *Value) {
  const UINTN Number = ShellParseUintn(Text);
  if (Number >= 0x10000) {
    InvalidArgument(Text);
    return FALSE;
  }
  *Value = static_cast<UINT16>(Number);
  return TRUE;
}

// Either hands back a child with its protocol open or leaves no child behind. Callers therefore
// pair it with CloseAndDestroyChild only after success.
EFI_STATUS CreateChildAndOpen(EFI_HANDLE Controller, EFI_GUID *Binding, EFI_GUID *Protocol, EFI_HANDLE *Child,
                              VOID **Interface) {
  EFI_STATUS Status = NetLibCreateServiceChild(Controller, gImageHandle, Binding, Child);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol(*Child, Protocol, Interface, gImageHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    NetLibDestroyServiceChild(Controller, gImageHandle, Binding, *Child);
    *Child = NULL;
  }
  return Status;
}

// Undoes CreateChildAndOpen in reverse order: the protocol is closed while the child that carries
// it still exists.
VOID CloseAndDestroyChild(EFI_HANDLE Controller, EFI_GUID *Binding, EFI_GUID *Protocol, EFI_HANDLE Child) {
  gBS->CloseProtocol(Child, Protocol, gImageHandle, Controller);
  NetLibDestroyServiceChild(Controller, gImageHandle, Binding, Child);
}

// Builds the name that -i is compared with from the interface type and the handle's position, so
// an Ethernet interface at index 0 is "eth0". The managed network child exists only for this
// query. Name is left untouched on failure.
EFI_STATUS GetNicName(EFI_HANDLE Controller, UINTN Number, CHAR16 *Name) {
  EFI_HANDLE Child = NULL;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = NULL;
  EFI_STATUS Status = CreateChildAndOpen(Controller, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                         &gEfiManagedNetworkProtocolGuid, &Child, (VOID **)&Mnp);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_NETWORK_MODE Mode{};
  Status = Mnp->GetModeData(Mnp, NULL, &Mode);
  // The new child was never configured, so EFI_NOT_STARTED is an expected answer here and the mode
  // data is used all the same.
  if (!EFI_ERROR(Status) || Status == EFI_NOT_STARTED) {
    if (Mode.IfType == 1) {
      UnicodeSPrint(Name, kNicNameLength * sizeof(CHAR16), u"eth%d", static_cast<UINT32>(Number));
    } else {
      UnicodeSPrint(Name, kNicNameLength * sizeof(CHAR16), u"unk%d", static_cast<UINT32>(Number));
    }
    // Callers test with EFI_ERROR, so an accepted EFI_NOT_STARTED must not reach them.
    Status = EFI_SUCCESS;
  }
  CloseAndDestroyChild(Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, &gEfiManagedNetworkProtocolGuid,
                       Child);
  return Status;
}

// A size that is not plain decimal within 64 bits is a server's fault, not
// a missing answer.
EFI_STATUS GetFileSize(EFI_MTFTP4_PROTOCOL *Mtftp4, CONST CHAR8 *Path, UINT64 *FileSize) {
  return TftpRequestFileSize(Mtftp4, Path, TftpParseTsize, EFI_PROTOCOL_ERROR, FileSize);
}

// The MTFTP4 driver calls this for packets that arrive during ReadFile. It only draws progress and
// returns EFI_SUCCESS in every case, because an error from this callback would abort the transfer.
EFI_STATUS EFIAPI CheckPacket(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token, IN UINT16 PacketLen,
                              IN EFI_MTFTP4_PACKET *Packet) {
  auto *Context = static_cast<TFTP_DOWNLOAD_CONTEXT *>(Token->Context);
  CHAR16 Progress[TFTP_PROGRESS_SIZE] = {};
  BOOLEAN First = FALSE;
  const BOOLEAN Moved = TftpCountPacket(Context, reinterpret_cast<CONST UINT8 *>(Packet), PacketLen, &First, Progress);
  // The empty bar has to be printed before the first erase, or the backspaces would run into
  // earlier text.
  if (First) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_PROGRESS_START, gShellTftpHiiHandle,
                        u"[                                        ]");
  }
  if (Moved) {
    // 53 backspaces match one progress text: 42 characters for the 40 steps and their brackets,
    // then 11 for a space, a count padded to seven digits and " Kb". A change to that format in
    // TftpCountPacket needs a new count here.
    CHAR16 Erase[54];
    for (UINTN Index = 0; Index < 53; Index++) {
      Erase[Index] = 0x0008;
    }
    Erase[53] = 0;
    ShellPrintFormat(-1, -1, u"%s", Erase);
    ShellPrintFormat(-1, -1, u"%s", Progress);
  }
  return EFI_SUCCESS;
}

VOID FreeDownload(VOID *Data, UINT64 FileSize) {
  // DownloadFile sets the pointer only on success and frees its own pages otherwise, so NULL means
  // there is nothing to release.
  if (Data != NULL) {
    gBS->FreePages(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Data), EFI_SIZE_TO_PAGES(static_cast<UINTN>(FileSize)));
  }
}

// Reads the whole file into new pages. Only a download of exactly the
// announced size counts: the server could say one size and send another.
EFI_STATUS DownloadFile(EFI_MTFTP4_PROTOCOL *Mtftp4, CONST CHAR16 *FilePath, CHAR8 *AsciiPath, UINT64 FileSize,
                        UINT16 BlockSize, VOID **Data) {
  // FileSize has 64 bits but UINTN may have 32; this bound keeps the casts to UINTN here and in
  // WriteLocalFile from cutting the size.
  if (FileSize > MAX_UINTN - EFI_PAGE_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_PHYSICAL_ADDRESS Pages = 0;
  const UINTN PageCount = EFI_SIZE_TO_PAGES(static_cast<UINTN>(FileSize));
  // Sizes are rounded up to whole pages, so 5000 bytes take 2. An empty file still gets one page,
  // which gives ReadFile a real buffer.
  EFI_STATUS Status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesCode, PageCount == 0 ? 1 : PageCount, &Pages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TFTP_DOWNLOAD_CONTEXT Context = {FileSize, 0, 0};
  CHAR8 BlockSizeName[] = "blksize";
  // The largest block size, 65464, needs five digits and a terminator, so it fits.
  CHAR8 BlockSizeText[8] = {};
  AsciiSPrint(BlockSizeText, sizeof(BlockSizeText), "%d", BlockSize);
  EFI_MTFTP4_OPTION BlockSizeOption = {reinterpret_cast<UINT8 *>(BlockSizeName),
                                       reinterpret_cast<UINT8 *>(BlockSizeText)};
  // The event stays NULL, which makes ReadFile block until the transfer ends. That is why the
  // context, the option and its strings can live on this stack frame.
  EFI_MTFTP4_TOKEN Token{};
  Token.Filename = reinterpret_cast<UINT8 *>(AsciiPath);
  // Goes in as the room in the buffer and comes back as the number of bytes received, which is
  // what the size check after ReadFile compares.
  Token.BufferSize = FileSize;
  Token.Buffer = reinterpret_cast<VOID *>(Pages);
  Token.Context = &Context;
  Token.CheckPacket = CheckPacket;
  // The default size is what the server uses unasked, so the option is sent only for another size.
  if (BlockSize != kDefaultBlockSize) {
    Token.OptionCount = 1;
    Token.OptionList = &BlockSizeOption;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_TFTP_DOWNLOADING, gShellTftpHiiHandle, FilePath);
  Status = Mtftp4->ReadFile(Mtftp4, &Token);
  // Ends the line of the progress bar, on success and on failure, before any further message is
  // printed.
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_CRLF, gShellTftpHiiHandle);
  if (!EFI_ERROR(Status) && Token.BufferSize != FileSize) {
    Status = EFI_BAD_BUFFER_SIZE;
  }
  // After a failure the pages are released here and Data stays as it was; after success they
  // belong to the caller.
  if (EFI_ERROR(Status)) {
    gBS->FreePages(Pages, PageCount == 0 ? 1 : PageCount);
    return Status;
  }
  *Data = reinterpret_cast<VOID *>(Pages);
  return EFI_SUCCESS;
}

// The file as downloaded under LocalPath; a failed write leaves no file.
SHELL_STATUS WriteLocalFile(CONST CHAR16 *LocalPath, VOID *Data, UINT64 FileSize) {
  // Opening with the create mode keeps the contents of an existing file. Without the delete, 60
  // new bytes over an old file of 100 would leave the last 40 old bytes in place.
  if (!EFI_ERROR(ShellPathExists(LocalPath))) {
    ShellDeletePath(LocalPath);
  }
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR(
          ShellOpenFileByName(LocalPath, &File, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellTftpHiiHandle, u"tftp", LocalPath);
    return SHELL_NOT_FOUND;
  }
  // ShellWriteFile replaces Size with the number of bytes it wrote, so a short write can be
  // detected below.
  UINTN Size = static_cast<UINTN>(FileSize);
  const EFI_STATUS Status = ShellWriteFile(File, &Size, Data);
  // A short write can come with a success status; it is then reported as EFI_VOLUME_FULL.
  if (EFI_ERROR(Status) || Size != FileSize) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_WRITE, gShellTftpHiiHandle, LocalPath,
                        EFI_ERROR(Status) ? Status : EFI_VOLUME_FULL);
    // ShellDeleteFile also closes the handle, so this path must not call ShellCloseFile.
    ShellDeleteFile(&File);
    return SHELL_NOT_FOUND;
  }
  ShellCloseFile(&File);
  return SHELL_SUCCESS;
}

// What the command line asks for, filled once by RunTftp and used again for each interface tried.
// It owns none of its strings: AsciiPath belongs to a buffer in RunTftp, and the other paths point
// into the parsed arguments, so both must outlive it.
struct TFTP_REQUEST {
  EFI_MTFTP4_CONFIG_DATA Config;
  UINT16 BlockSize;
  CONST CHAR16 *RemotePath;
  CHAR8 *AsciiPath;
  CONST CHAR16 *LocalPath;
};

// One interface's attempt; SHELL_SUCCESS once the file is written.
SHELL_STATUS TryInterface(EFI_HANDLE Controller, CONST CHAR16 *NicName, TFTP_REQUEST *Request) {
  EFI_HANDLE Child = NULL;
  EFI_MTFTP4_PROTOCOL *Mtftp4 = NULL;
  EFI_STATUS Status = CreateChildAndOpen(Controller, &gEfiMtftp4ServiceBindingProtocolGuid, &gEfiMtftp4ProtocolGuid,
                                         &Child, (VOID **)&Mtftp4);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_MTFTP4_OPEN, gShellTftpHiiHandle, NicName, Status);
    return SHELL_NOT_FOUND;
  }
  SHELL_STATUS Result = SHELL_NOT_FOUND;
  UINT64 FileSize = 0;
  VOID *Data = NULL;
  // The steps form one chain in which each runs only if the one before succeeded, and each failure
  // prints its own message. Configure comes first because the child cannot send requests until it
  // has its settings. Result stays SHELL_NOT_FOUND unless WriteLocalFile is reached and succeeds.
  Status = Mtftp4->Configure(Mtftp4, &Request->Config);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_MTFTP4_CONFIGURE, gShellTftpHiiHandle, NicName, Status);
  } else if (EFI_ERROR(Status = GetFileSize(Mtftp4, Request->AsciiPath, &FileSize))) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_FILE_SIZE, gShellTftpHiiHandle, Request->RemotePath, NicName,
                        Status);
  } else if (EFI_ERROR(Status = DownloadFile(Mtftp4, Request->RemotePath, Request->AsciiPath, FileSize,
                                             Request->BlockSize, &Data))) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_DOWNLOAD, gShellTftpHiiHandle, Request->RemotePath, NicName, Status);
  } else {
    Result = WriteLocalFile(Request->LocalPath, Data, FileSize);
  }
  FreeDownload(Data, FileSize);
  // Reached from each outcome of the chain, so the child does not outlive the attempt.
  CloseAndDestroyChild(Controller, &gEfiMtftp4ServiceBindingProtocolGuid, &gEfiMtftp4ProtocolGuid, Child);
  return Result;
}

// Tries the interfaces in handle order until one delivers the file. With WantedNic NULL each
// interface that can be named is a candidate; otherwise only the one with that exact name is.
SHELL_STATUS Download(TFTP_REQUEST *Request, CONST CHAR16 *WantedNic) {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid)) || Handles.Count == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_NO_NIC, gShellTftpHiiHandle);
    return SHELL_NOT_FOUND;
  }
  SHELL_STATUS Result = SHELL_NOT_FOUND;
  BOOLEAN WantedFound = FALSE;
  for (UINTN Index = 0; Index < Handles.Count && Result != SHELL_SUCCESS; Index++) {
    CHAR16 Name[kNicNameLength] = {};
    // The handle index goes into the name, so an interface that fails here does not renumber the
    // later ones: the third Ethernet interface remains "eth2".
    const EFI_STATUS Status = GetNicName(Handles.Handles[Index], Index, Name);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_NIC_NAME, gShellTftpHiiHandle, static_cast<UINT32>(Index), Status);
      continue;
    }
    if (WantedNic != NULL) {
      if (StrCmp(WantedNic, Name) != 0) {
        continue;
      }
      WantedFound = TRUE;
    }
    // A failure is not final: the loop goes on, and the status of the last attempt is what the
    // caller gets.
    Result = TryInterface(Handles.Handles[Index], Name, Request);
  }
  // Separates a name that matched nothing from an interface that matched but failed, for which
  // TryInterface has already printed the reason.
  if (WantedNic != NULL && !WantedFound) {
    ShellPrintHiiString(-1, -1, NULL, STR_TFTP_ERR_NIC_NOT_FOUND, gShellTftpHiiHandle, WantedNic);
  }
  return Result;
}

// The 8-bit form of the remote path; a character beyond 7 bits cannot go
// into a request.
SHELL_STATUS AsciiPathOf(CONST CHAR16 *Path, Zel::PoolPtr<CHAR8> &Ascii) {
  // The whole path is checked before anything is allocated, so the copy below can narrow each
  // character without loss.
  for (CONST CHAR16 *At = Path; *At != 0; At++) {
    if (*At > 0x7F) {
      return InvalidArgument(Path);
    }
  }
  const UINTN Length = StrLen(Path);
  // The extra zeroed byte is the terminator; the copy loop does not write one.
  Ascii.Reset(static_cast<CHAR8 *>(AllocateZeroPool(Length + 1)));
  if (!Ascii) {
    return SHELL_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Ascii[Index] = static_cast<CHAR8>(Path[Index]);
  }
  return SHELL_SUCCESS;
}

// The part of a remote path after its last "\" or "/".
CONST CHAR16 *LastElement(CONST CHAR16 *Path) {
  CONST CHAR16 *Last = Path;
  for (CONST CHAR16 *At = Path; *At != 0; At++) {
    if (*At == u'\\' || *At == u'/') {
      Last = At + 1;
    }
  }
  return Last;
}

// Checks the arguments and turns them into a request before any network access. The count includes
// the command name at position 0, so 3 means host and remote path, and 4 adds a local path.
SHELL_STATUS RunTftp(CONST LIST_ENTRY *Package) {
  const UINTN Positionals = ShellParamCountPositional(Package);
  if (Positionals > 4) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellTftpHiiHandle, u"tftp");
    return SHELL_INVALID_PARAMETER;
  }
  if (Positionals <= 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gShellTftpHiiHandle, u"tftp");
    return SHELL_INVALID_PARAMETER;
  }
  TFTP_REQUEST Request{};
  Request.Config = kConfigTemplate;
  Request.BlockSize = kDefaultBlockSize;
  CONST CHAR16 *Host = ShellParamGetPositional(Package, 1);
  if (EFI_ERROR(NetLibStrToIp4(Host, &Request.Config.ServerIp))) {
    return InvalidArgument(Host);
  }
  Request.RemotePath = ShellParamGetPositional(Package, 2);
  // Holds the 8-bit path until Download has returned; Request only borrows it.
  Zel::PoolPtr<CHAR8> AsciiPath;
  SHELL_STATUS Status = AsciiPathOf(Request.RemotePath, AsciiPath);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  Request.AsciiPath = AsciiPath.Get();
  // Without a local path the file takes the last element of the remote one, so "boot/image.efi" is
  // stored as "image.efi".
  Request.LocalPath = Positionals == 4 ? ShellParamGetPositional(Package, 3) : LastElement(Request.RemotePath);
  // Pairs each numeric flag with the setting it replaces; a flag that is absent leaves the
  // template's value.
  struct {
    CONST CHAR16 *Flag;
    UINT16 *Field;
  } Numbers[] = {{u"-l", &Request.Config.LocalPort},
                 {u"-r", &Request.Config.InitialServerPort},
                 {u"-c", &Request.Config.TryCount},
                 {u"-t", &Request.Config.TimeoutValue}};
  for (const auto &Each : Numbers) {
    CONST CHAR16 *Text = ShellParamGetValue(Package, Each.Flag);
    if (Text != NULL && !StringToUint16(Text, Each.Field)) {
      return SHELL_INVALID_PARAMETER;
    }
  }
  // Zero passes the 16-bit check, so a timeout of 0 needs its own refusal.
  if (ShellParamGetValue(Package, u"-t") != NULL && Request.Config.TimeoutValue == 0) {
    return InvalidArgument(ShellParamGetValue(Package, u"-t"));
  }
  if (CONST CHAR16 *Text = ShellParamGetValue(Package, u"-s")) {
    if (!StringToUint16(Text, &Request.BlockSize)) {
      return SHELL_INVALID_PARAMETER;
    }
    // Values above 65535 were refused by StringToUint16 already; this narrows the rest to 8
    // through 65464, so -s 4 is rejected and -s 8 accepted.
    if (Request.BlockSize < kMinBlockSize || Request.BlockSize > kMaxBlockSize) {
      return InvalidArgument(Text);
    }
  }
  return Download(&Request, ShellParamGetValue(Package, u"-i"));
}

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameTftp(VOID) {
  return u"ShellCommand";
}

SHELL_STATUS EFIAPI ShellCommandRunTftp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (EFI_ERROR(ShellLibInitialize())) {
    return SHELL_ABORTED;
  }
  ASSERT_EFI_ERROR(ShellCommandInitialize());
  ParamPackage Package;
  CHAR16 *Problem = NULL;
  // TRUE turns on page breaks. Problem, when set, names the argument at fault and has to be freed
  // here.
  if (EFI_ERROR(ShellParamParse(kTftpOptions, Package.Out(), &Problem, TRUE, FALSE))) {
    if (Problem != NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM, gShellTftpHiiHandle, u"tftp", Problem);
      FreePool(Problem);
    }
    return SHELL_INVALID_PARAMETER;
  }
  // Package frees the list when this function returns, so the strings that the request points to
  // last for the whole download.
  return RunTftp(Package.Get());
}

EFI_STATUS EFIAPI UefiShellTftpCommandLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gShellTftpHiiHandle = NULL;
  // With the profile bit clear the library loads successfully but offers no tftp command.
  if ((PcdGet8(PcdShellProfileMask) & kTftpProfileBit) == 0) {
    return EFI_SUCCESS;
  }
  gShellTftpHiiHandle = HiiAddPackages(&kTftpPackageListGuid, gImageHandle, UefiShellTftpCommandLibStrings, NULL);
  if (gShellTftpHiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  const SHELL_COMMAND_ROW Commands[] = {{u"tftp", ShellCommandRunTftp, STR_GET_HELP_TFTP, TRUE}};
  ShellCommandRegisterRows(Commands, ShellCommandGetManFileNameTftp, 0, u"tftp", gShellTftpHiiHandle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellTftpCommandLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The handle is NULL if the constructor stopped early; then there is no package list to remove.
  if (gShellTftpHiiHandle != NULL) {
    HiiRemovePackages(gShellTftpHiiHandle);
    gShellTftpHiiHandle = NULL;
  }
  return EFI_SUCCESS;
}
