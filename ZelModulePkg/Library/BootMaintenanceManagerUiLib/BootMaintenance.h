// The boot maintenance manager: its answers buffer (the "BmmData" varstore
// the browser addresses by offset), its private record, its menus of boot
// options, driver options, console devices and serial terminals, and the
// routines its config-access functions call to build pages and to save.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <Library/SetupConsoleModeLib.h>

inline EFI_GUID gBootMaintFormSetGuid = {0x642237c7, 0x35d4, 0x472d, {0x83, 0x65, 0x12, 0xe0, 0xcc, 0xf2, 0x7a, 0x22}};
inline constexpr CHAR16 kBmmVarStoreName[] = u"BmmData";

constexpr UINTN BMM_MAX_ENTRIES = 100;
constexpr UINT32 BMM_NO_BOOT_NEXT = 0x10000;
constexpr UINT16 BMM_DEFAULT_TIMEOUT = 10;
constexpr UINTN BMM_DESCRIPTION_CHARS = 100;
constexpr UINTN BMM_OPTIONAL_DATA_CHARS = 127;

#pragma pack(push, 1)
// The browser's answers for every question of the formset, static and built.
// Offsets 18 to 419 belong to the driver-handle forms, which no question
// leads to; they stay zero.
struct BMM_FAKE_NV_DATA {
  UINT16 BootTimeout;
  UINT8 Reserved0[2];
  UINT32 BootNextIndex;
  UINT8 Reserved1[10];
  CHAR16 DriverHandleDescription[100];
  CHAR16 DriverHandleOptionalData[100];
  UINT8 DriverHandleActive;
  UINT8 DriverHandleReconnect;
  UINT8 Reserved2[106];
  UINT8 ConInSelect[BMM_MAX_ENTRIES];
  UINT8 ConOutSelect[BMM_MAX_ENTRIES];
  UINT8 ErrOutSelect[BMM_MAX_ENTRIES];
  UINT8 Reserved3[2];
  UINT32 BootOptionOrder[BMM_MAX_ENTRIES];
  UINT32 DriverOptionOrder[BMM_MAX_ENTRIES];
  UINT8 BootOptionDel[BMM_MAX_ENTRIES];
  UINT8 DriverOptionDel[BMM_MAX_ENTRIES];
  UINT8 BootDelMark[BMM_MAX_ENTRIES];
  UINT8 DriverDelMark[BMM_MAX_ENTRIES];
  UINT8 COMBaudRate[BMM_MAX_ENTRIES];
  UINT8 COMDataRate[BMM_MAX_ENTRIES];
  UINT8 COMStopBits[BMM_MAX_ENTRIES];
  UINT8 COMParity[BMM_MAX_ENTRIES];
  UINT8 COMTermType[BMM_MAX_ENTRIES];
  UINT8 COMFlowCtrl[BMM_MAX_ENTRIES];
  UINT8 Reserved4[32];
  UINT16 ConOutModeIndex;
  CHAR16 NewBootDescription[BMM_DESCRIPTION_CHARS];
  CHAR16 NewBootOptionalData[BMM_OPTIONAL_DATA_CHARS];
  CHAR16 NewDriverDescription[BMM_DESCRIPTION_CHARS];
  CHAR16 NewDriverOptionalData[BMM_OPTIONAL_DATA_CHARS];
  UINT8 BootEditPending;
  UINT8 DriverEditPending;
  UINT8 Reserved5;
  UINT8 DriverReconnect;
  UINT8 Reserved6[2];
};
#pragma pack(pop)
static_assert(sizeof(BMM_FAKE_NV_DATA) == 3576);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, BootNextIndex) == 4);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, ConInSelect) == 526);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, ConOutSelect) == 626);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, ErrOutSelect) == 726);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionOrder) == 828);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionOrder) == 1228);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionDel) == 1628);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionDel) == 1728);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, BootDelMark) == 1828);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, DriverDelMark) == 1928);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, COMBaudRate) == 2028);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, COMDataRate) == 2128);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, COMStopBits) == 2228);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, COMParity) == 2328);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, COMTermType) == 2428);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, COMFlowCtrl) == 2528);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, ConOutModeIndex) == 2660);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, NewBootDescription) == 2662);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, NewBootOptionalData) == 2862);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, NewDriverDescription) == 3116);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, NewDriverOptionalData) == 3316);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, BootEditPending) == 3570);
static_assert(OFFSET_OF(BMM_FAKE_NV_DATA, DriverReconnect) == 3573);

// ---- Forms, labels and questions ----
constexpr EFI_VARSTORE_ID BMM_VARSTORE_ID = 0x1000;
constexpr EFI_FORM_ID FORM_MAIN_ID = 0x1001;
constexpr EFI_FORM_ID FORM_BOOT_ADD_ID = 0x1002;
constexpr EFI_FORM_ID FORM_BOOT_DEL_ID = 0x1003;
constexpr EFI_FORM_ID FORM_BOOT_CHG_ID = 0x1004;
constexpr EFI_FORM_ID FORM_DRV_ADD_ID = 0x1005;
constexpr EFI_FORM_ID FORM_DRV_DEL_ID = 0x1006;
constexpr EFI_FORM_ID FORM_DRV_CHG_ID = 0x1007;
constexpr EFI_FORM_ID FORM_CON_MAIN_ID = 0x1008;
constexpr EFI_FORM_ID FORM_CON_IN_ID = 0x1009;
constexpr EFI_FORM_ID FORM_CON_OUT_ID = 0x100A;
constexpr EFI_FORM_ID FORM_CON_ERR_ID = 0x100B;
constexpr EFI_FORM_ID FORM_DRV_ADD_FILE_ID = 0x100E;
constexpr EFI_FORM_ID FORM_DRV_ADD_HANDLE_DESC_ID = 0x1010;
constexpr EFI_FORM_ID FORM_BOOT_SETUP_ID = 0x1014;
constexpr EFI_FORM_ID FORM_DRIVER_SETUP_ID = 0x1015;
constexpr EFI_FORM_ID FORM_CON_COM_ID = 0x1017;
constexpr EFI_FORM_ID FORM_CON_COM_SETUP_ID = 0x1018;
constexpr EFI_FORM_ID FORM_CON_MODE_ID = 0x1021;

constexpr EFI_QUESTION_ID BOOT_TIME_OUT_QUESTION_ID = 0x1012;
constexpr EFI_QUESTION_ID BOOT_NEXT_QUESTION_ID = 0x1204;
constexpr EFI_QUESTION_ID KEY_VALUE_SAVE_AND_EXIT = 0x110B;
constexpr EFI_QUESTION_ID KEY_VALUE_NO_SAVE_AND_EXIT = 0x110C;
constexpr EFI_QUESTION_ID KEY_VALUE_BOOT_FROM_FILE = 0x110D;
constexpr EFI_QUESTION_ID KEY_VALUE_BOOT_DESCRIPTION = 0x110F;
constexpr EFI_QUESTION_ID KEY_VALUE_BOOT_OPTIONAL_DATA = 0x1110;
constexpr EFI_QUESTION_ID KEY_VALUE_DRIVER_DESCRIPTION = 0x1111;
constexpr EFI_QUESTION_ID KEY_VALUE_DRIVER_OPTIONAL_DATA = 0x1112;
constexpr EFI_QUESTION_ID KEY_VALUE_SAVE_AND_EXIT_BOOT = 0x1113;
constexpr EFI_QUESTION_ID KEY_VALUE_NO_SAVE_AND_EXIT_BOOT = 0x1114;
constexpr EFI_QUESTION_ID KEY_VALUE_SAVE_AND_EXIT_DRIVER = 0x1115;
constexpr EFI_QUESTION_ID KEY_VALUE_NO_SAVE_AND_EXIT_DRIVER = 0x1116;
constexpr EFI_QUESTION_ID KEY_VALUE_TRIGGER_FORM_OPEN_ACTION = 0x1117;
constexpr EFI_QUESTION_ID CON_IN_DEVICE_QUESTION_ID = 0x140E;
constexpr EFI_QUESTION_ID CON_OUT_DEVICE_QUESTION_ID = 0x1472;
constexpr EFI_QUESTION_ID CON_ERR_DEVICE_QUESTION_ID = 0x14D6;
constexpr EFI_QUESTION_ID BOOT_OPTION_ORDER_QUESTION_ID = 0x153C;
constexpr EFI_QUESTION_ID DRIVER_OPTION_ORDER_QUESTION_ID = 0x16CC;
constexpr EFI_QUESTION_ID BOOT_OPTION_DEL_QUESTION_ID = 0x185C;
constexpr EFI_QUESTION_ID DRIVER_OPTION_DEL_QUESTION_ID = 0x18C0;
constexpr EFI_QUESTION_ID COM_BAUD_RATE_QUESTION_ID = 0x19EC;
constexpr EFI_QUESTION_ID COM_DATA_RATE_QUESTION_ID = 0x1A50;
constexpr EFI_QUESTION_ID COM_STOP_BITS_QUESTION_ID = 0x1AB4;
constexpr EFI_QUESTION_ID COM_PARITY_QUESTION_ID = 0x1B18;
constexpr EFI_QUESTION_ID COM_TERMINAL_QUESTION_ID = 0x1B7C;
constexpr EFI_QUESTION_ID COM_FLOWCONTROL_QUESTION_ID = 0x1BE0;
constexpr EFI_QUESTION_ID CON_MODE_QUESTION_ID = 0x1C64;
constexpr EFI_QUESTION_ID HANDLE_OPTION_OFFSET = 0x7000;
constexpr EFI_QUESTION_ID TERMINAL_OPTION_OFFSET = 0x5000;

constexpr UINT16 LABEL_FORM_MAIN_START = 0xFFFC;
constexpr UINT16 LABEL_FORM_MAIN_END = 0xFFFD;
constexpr UINT16 LABEL_END = 0xFFFF;

// ---- Menus ----
enum BMM_CONTEXT_KIND : UINTN {
  BM_LOAD_CONTEXT_SELECT = 0,
  BM_CONSOLE_CONTEXT_SELECT = 1,
  BM_TERMINAL_CONTEXT_SELECT = 5,
};

struct BMM_LOAD_CONTEXT {
  BOOLEAN IsNextBoot;
  BOOLEAN MarkedForDelete;
  BOOLEAN IsLegacyPath;
  UINT32 Attributes;
  UINT16 FilePathSize;
  CHAR16 *Description;
  EFI_DEVICE_PATH_PROTOCOL *FilePathList;
  UINT8 *OptionalData;
};

struct BMM_CONSOLE_CONTEXT {
  BOOLEAN IsSelected;
  BOOLEAN IsTerminalPath;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
};

struct BMM_TERMINAL_CONTEXT {
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  UINT8 StopBits;
  UINT8 BaudRateIndex;
  UINT8 DataBitsIndex;
  UINT8 ParityIndex;
  UINT8 StopBitsIndex;
  UINT8 FlowControl;
  BOOLEAN InConIn;
  BOOLEAN InConOut;
  BOOLEAN InErrOut;
  UINT8 TerminalType;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
};

constexpr UINT32 BMM_MENU_ENTRY_SIGNATURE = SIGNATURE_32('e', 'n', 't', 'r');

struct BMM_MENU_ENTRY {
  UINTN Signature;
  UINTN OptionNumber;
  CHAR16 *DisplayString;
  CHAR16 *HelpString;
  EFI_STRING_ID DisplayStringToken;
  EFI_STRING_ID HelpStringToken;
  UINTN ContextKind;
  VOID *Context;
};

// A menu keeps its entries in menu order in one growing pool array.
struct BMM_MENU_OPTION {
  BMM_MENU_ENTRY **Entries;
  UINTN MenuNumber;
  UINTN Capacity;
};

extern BMM_MENU_OPTION BootOptionMenu;
extern BMM_MENU_OPTION DriverOptionMenu;
extern BMM_MENU_OPTION ConsoleInpMenu;
extern BMM_MENU_OPTION ConsoleOutMenu;
extern BMM_MENU_OPTION ConsoleErrMenu;
extern BMM_MENU_OPTION SerialTerminalMenu;

// ---- The private record ----
constexpr UINT32 BMM_CALLBACK_DATA_SIGNATURE = SIGNATURE_32('C', 'b', 'c', 'k');

struct BMM_PRIVATE_DATA {
  UINTN Signature;
  EFI_HII_HANDLE BmmHiiHandle;
  EFI_HANDLE BmmDriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  UINTN CurrentTerminal;
  EFI_FORM_ID CurrentPageId;
  EFI_FORM_ID PreviousPageId;
  BOOLEAN CommitOffered;
  SETUP_CONSOLE_MODES ConsoleModes;
  BMM_FAKE_NV_DATA BmmFakeNvData;
  BMM_FAKE_NV_DATA BmmOldNvData;
};

extern BMM_PRIVATE_DATA *mBmmCallbackInfo;

// ---- Menu records (Menu.cpp) ----
BMM_MENU_ENTRY *BmmCreateMenuEntry(IN UINTN ContextKind);
VOID BmmDestroyMenuEntry(IN BMM_MENU_ENTRY *Entry);
BMM_MENU_ENTRY *BmmGetMenuEntry(IN CONST BMM_MENU_OPTION *Menu, IN UINTN Index);
// Appends Entry; FALSE (the entry not taken) when the array cannot grow.
BOOLEAN BmmAppendMenuEntry(IN OUT BMM_MENU_OPTION *Menu, IN BMM_MENU_ENTRY *Entry);
// Takes entry Index out of the menu and destroys it.
VOID BmmRemoveMenuEntry(IN OUT BMM_MENU_OPTION *Menu, IN UINTN Index);
VOID BmmFreeMenu(IN OUT BMM_MENU_OPTION *Menu);
CHAR16 *BmmDevicePathToText(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// A string of the formset's package list holding Text: an id given back
// earlier when there is one, else a new one. 0 when the database refuses.
EFI_STRING_ID BmmNewString(IN CONST CHAR16 *Text);
// Gives a string id from BmmNewString back for reuse; 0 is ignored.
VOID BmmReleaseString(IN EFI_STRING_ID Id);
// Forgets the ids given back, as the package list goes away.
VOID BmmFreeStrings(VOID);

// ---- Boot and driver options (BootOption.cpp, OptionOrder.cpp) ----
EFI_STATUS BmmBuildBootOptionMenu(IN BMM_PRIVATE_DATA *Private);
EFI_STATUS BmmBuildDriverOptionMenu(IN BMM_PRIVATE_DATA *Private);
VOID BmmGetBootOptionOrder(IN BMM_PRIVATE_DATA *Private);
VOID BmmGetDriverOptionOrder(IN BMM_PRIVATE_DATA *Private);
EFI_STATUS BmmUpdateBootNext(IN BMM_PRIVATE_DATA *Private);
EFI_STATUS BmmDeleteMarkedBootOptions(VOID);
EFI_STATUS BmmDeleteMarkedDriverOptions(VOID);
EFI_STATUS BmmUpdateBootOrder(IN BMM_PRIVATE_DATA *Private);
EFI_STATUS BmmUpdateDriverOrder(IN BMM_PRIVATE_DATA *Private);
// TRUE when Order (elements option number + 1, ended by the first 0) names
// only options of Menu, each once.
BOOLEAN BmmOrderNamesMenu(IN CONST UINT32 *Order, IN CONST BMM_MENU_OPTION *Menu);

// ---- New options and boot from file (NewOption.cpp) ----
// The file explorer's handlers: the description form of a new boot or
// driver option for the chosen file (TRUE: the explorer leaves), and
// booting the file at once (FALSE: it stays open).
BOOLEAN EFIAPI BmmCreateBootOptionHandler(IN EFI_DEVICE_PATH_PROTOCOL *FilePath);
BOOLEAN EFIAPI BmmCreateDriverOptionHandler(IN EFI_DEVICE_PATH_PROTOCOL *FilePath);
BOOLEAN EFIAPI BmmBootFromFile(IN EFI_DEVICE_PATH_PROTOCOL *FilePath);
// The lowest number n that TypeName's order does not hold and for which no
// variable TypeName#### exists; EFI_OUT_OF_RESOURCES when every number is
// taken.
EFI_STATUS BmmGetFreeOptionNumber(IN CONST CHAR16 *TypeName, OUT UINT16 *Number);
// Store Boot#### or Driver#### for the chosen file from the typed answers.
EFI_STATUS BmmAddBootOption(IN BMM_PRIVATE_DATA *Private);
EFI_STATUS BmmAddDriverOption(IN BMM_PRIVATE_DATA *Private);
// The last component of the path's text, in pool; NULL when out of memory.
CHAR16 *BmmFileNameFromPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);
VOID BmmBuildOptionDescriptionPage(IN BMM_PRIVATE_DATA *Private, IN EFI_FORM_ID FormId,
                                   IN EFI_DEVICE_PATH_PROTOCOL *FilePath OPTIONAL);
// Forget the typed text of a new option's form, in both copies.
VOID BmmDiscardNewBootOption(IN BMM_PRIVATE_DATA *Private);
VOID BmmDiscardNewDriverOption(IN BMM_PRIVATE_DATA *Private);

// ---- Consoles and terminals (ConsoleOption.cpp, TerminalMenu.cpp) ----
EFI_STATUS BmmBuildTerminalMenu(VOID);
VOID BmmBuildConsoleMenus(VOID);
VOID BmmFreeConsoleMenus(VOID);
VOID BmmGetConsoleSelects(IN BMM_PRIVATE_DATA *Private);
VOID BmmGetTerminalAttributes(IN BMM_PRIVATE_DATA *Private);
// ConsoleName "ConIn", "ConOut" or "ErrOut": its check boxes into the menus.
VOID BmmUpdateConsoleFromNvData(IN CONST CHAR16 *ConsoleName, IN CONST BMM_FAKE_NV_DATA &Answers);
VOID BmmUpdateTerminalFromNvData(IN CONST BMM_FAKE_NV_DATA &Answers);
EFI_STATUS BmmUpdateConIn(VOID);
EFI_STATUS BmmUpdateConOut(VOID);
EFI_STATUS BmmUpdateErrOut(VOID);
// The console output mode page (ConsoleMode.cpp).
VOID BmmFindConOutMode(IN BMM_PRIVATE_DATA *Private);
BOOLEAN BmmConOutModeValid(IN UINT16 Mode);
EFI_STATUS BmmUpdateConsoleOutMode(IN BMM_PRIVATE_DATA *Private);
VOID BmmBuildConOutModePage(IN BMM_PRIVATE_DATA *Private);
// Gives the console mode page's size texts back, as the page is rebuilt or
// the image leaves.
VOID BmmReleaseConOutModeTexts(VOID);

// ---- Pages (UpdatePage.cpp, ConsolePage.cpp) ----
// The check boxes of a console page (0x1009, 0x100A or 0x100B) into Start.
VOID BmmBuildConsolePage(IN EFI_FORM_ID PageId, IN BMM_PRIVATE_DATA *Private, IN VOID *Start);
VOID BmmBuildTerminalListPage(IN BMM_PRIVATE_DATA *Private);
VOID BmmBuildComAttributePage(IN BMM_PRIVATE_DATA *Private);
// The page builders' shared frame: a fresh start label for the current
// page, its questions added to the returned handle, then the page's end.
VOID *BmmBeginPage(IN BMM_PRIVATE_DATA *Private);
VOID BmmEndPage(IN BMM_PRIVATE_DATA *Private);
VOID BmmInitLabels(VOID);
VOID BmmFreeLabels(VOID);
VOID BmmCleanPage(IN EFI_FORM_ID PageId, IN BMM_PRIVATE_DATA *Private);
// Form PageId with one subtitle, Title, above its static questions.
VOID BmmBuildTitlePage(IN BMM_PRIVATE_DATA *Private, IN EFI_FORM_ID PageId, IN EFI_STRING_ID Title);
VOID BmmBuildPageBody(IN EFI_FORM_ID PageId, IN BMM_PRIVATE_DATA *Private);
VOID BmmBuildMainPage(IN BMM_PRIVATE_DATA *Private);
VOID BmmBuildDeleteBootPage(IN BMM_PRIVATE_DATA *Private);
VOID BmmBuildDeleteDriverPage(IN BMM_PRIVATE_DATA *Private);

// ---- Routing (RouteConfig.cpp) ----
EFI_STATUS EFIAPI BootMaintRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                       OUT EFI_STRING *Progress);
// The "&OFFSET=" element naming Offset, however its number is written; the
// string's start when no element names it.
CHAR16 *BmmGetProgressAtOffset(IN UINTN Offset, IN CONST CHAR16 *Configuration);
