// The names of PCI class codes, three levels deep, after the PCI Code and
// ID Assignment specification.
#include "Pci.h"

namespace {

// Turns a 24-bit PCI class code into up to three names by walking a tree of constant tables. A row
// pairs one byte of the code with its name and points to the table for the next byte: base class,
// then subclass, then programming interface. The walk starts in the table defined last, and a miss
// at one level ends it, leaving that level and those below at a default text. Tables close with a
// row whose name is NULL, which the search relies on to stop. Nothing here is written at run time,
// so returned name pointers stay valid.
struct PCI_CLASS_NAME_ENTRY {
  UINT8 Code;
  CONST CHAR16 *Name;
  CONST PCI_CLASS_NAME_ENTRY *Lower;
};

// The NULL name marks the end, not the code, because 0x00 is a real code in most tables. A table
// without this row would be searched past its last element.
#define END \
  { 0x00, NULL, NULL }

// Shared by subclasses that define no interfaces. Interface 0x00 finds the empty name, so nothing
// is shown for it, while another value such as 0x01 finds no row and stays "UNDEFINED".
constexpr PCI_CLASS_NAME_ENTRY kNone[] = {{0x00, u"", NULL}, END};
// The codes are sparse, which is why rows are searched by Code and not indexed: 0x010011 reaches
// the second row, not row 17.
constexpr PCI_CLASS_NAME_ENTRY kScsi[] = {{0x00, u"SCSI controller", NULL},
                                          {0x11, u"SCSI storage device SOP using PQI", NULL},
                                          {0x12, u"SCSI controller SOP using PQI", NULL},
                                          {0x13, u"SCSI storage device and controller SOP using PQI", NULL},
                                          {0x21, u"SCSI storage device SOP using NVMe", NULL},
                                          END};
// The interface byte combines several properties, but the search compares whole bytes, so each
// combination has its own row. Rows 0x80 to 0x8F repeat 0x00 to 0x0F with "Master" put in front:
// 0x8A is 0x0A as a master. Values from 0x10 to 0x7F have no row.
constexpr PCI_CLASS_NAME_ENTRY kIde[] = {{0x00, u"", NULL},
                                         {0x01, u"OM-primary", NULL},
                                         {0x02, u"PI-primary", NULL},
                                         {0x03, u"OM/PI-primary", NULL},
                                         {0x04, u"OM-secondary", NULL},
                                         {0x05, u"OM-primary, OM-secondary", NULL},
                                         {0x06, u"PI-primary, OM-secondary", NULL},
                                         {0x07, u"OM/PI-primary, OM-secondary", NULL},
                                         {0x08, u"OM-secondary", NULL},
                                         {0x09, u"OM-primary, PI-secondary", NULL},
                                         {0x0A, u"PI-primary, PI-secondary", NULL},
                                         {0x0B, u"OM/PI-primary, PI-secondary", NULL},
                                         {0x0C, u"OM-secondary", NULL},
                                         {0x0D, u"OM-primary, OM/PI-secondary", NULL},
                                         {0x0E, u"PI-primary, OM/PI-secondary", NULL},
                                         {0x0F, u"OM/PI-primary, OM/PI-secondary", NULL},
                                         {0x80, u"Master", NULL},
                                         {0x81, u"Master, OM-primary", NULL},
                                         {0x82, u"Master, PI-primary", NULL},
                                         {0x83, u"Master, OM/PI-primary", NULL},
                                         {0x84, u"Master, OM-secondary", NULL},
                                         {0x85, u"Master, OM-primary, OM-secondary", NULL},
                                         {0x86, u"Master, PI-primary, OM-secondary", NULL},
                                         {0x87, u"Master, OM/PI-primary, OM-secondary", NULL},
                                         {0x88, u"Master, OM-secondary", NULL},
                                         {0x89, u"Master, OM-primary, PI-secondary", NULL},
                                         {0x8A, u"Master, PI-primary, PI-secondary", NULL},
                                         {0x8B, u"Master, OM/PI-primary, PI-secondary", NULL},
                                         {0x8C, u"Master, OM-secondary", NULL},
                                         {0x8D, u"Master, OM-primary, OM/PI-secondary", NULL},
                                         {0x8E, u"Master, PI-primary, OM/PI-secondary", NULL},
                                         {0x8F, u"Master, OM/PI-primary, OM/PI-secondary", NULL},
                                         END};
// There is no row for 0x00, so 0x010500 names the ADMA controller but leaves its interface
// "UNDEFINED".
constexpr PCI_CLASS_NAME_ENTRY kAdma[] = {{0x20, u"Single stepping", NULL}, {0x30, u"Continuous operation", NULL}, END};
// 0x010601 ends here at "AHCI"; 0x010600 gives an empty interface name, which counts as found.
constexpr PCI_CLASS_NAME_ENTRY kSata[] = {
    {0x00, u"", NULL}, {0x01, u"AHCI", NULL}, {0x02, u"Serial Storage Bus", NULL}, END};
constexpr PCI_CLASS_NAME_ENTRY kSas[] = {{0x00, u"", NULL}, {0x01, u"Obsolete", NULL}, END};
// 0x010802 resolves to mass storage, non-volatile memory subsystem and then "NVM Express".
constexpr PCI_CLASS_NAME_ENTRY kNvm[] = {{0x00, u"", NULL}, {0x01, u"NVMHCI", NULL}, {0x02, u"NVM Express", NULL}, END};
constexpr PCI_CLASS_NAME_ENTRY kUfs[] = {{0x00, u"", NULL}, {0x01, u"UFSHCI", NULL}, END};
// The second level for base class 0x01. The last column decides how the interface byte is read, so
// 0x01 means "AHCI" below 0x06 but "NVMHCI" below 0x08.
constexpr PCI_CLASS_NAME_ENTRY kMassStorage[] = {{0x00, u"SCSI", kScsi},
                                                 {0x01, u"IDE controller", kIde},
                                                 {0x02, u"Floppy disk controller", kNone},
                                                 {0x03, u"IPI controller", kNone},
                                                 {0x04, u"RAID controller", kNone},
                                                 {0x05, u"ATA controller with ADMA interface", kAdma},
                                                 {0x06, u"Serial ATA controller", kSata},
                                                 {0x07, u"Serial Attached SCSI (SAS) controller ", kSas},
                                                 {0x08, u"Non-volatile memory subsystem", kNvm},
                                                 {0x09, u"Universal Flash Storage (UFS) controller ", kUfs},
                                                 {0x80, u"Other mass storage controller", kNone},
                                                 END};
// For base class 0x00 the subclass only separates VGA from the rest: 0x000100 is "VGA-compatible
// devices".
constexpr PCI_CLASS_NAME_ENTRY kPre20[] = {
    {0x00, u"All devices other than VGA", kNone}, {0x01, u"VGA-compatible devices", kNone}, END};
// The rows all lead to kNone, so 0x020000 has an empty interface name and a three-part print of it
// ends in a bare separator.
constexpr PCI_CLASS_NAME_ENTRY kNetwork[] = {{0x00, u"Ethernet controller", kNone},
                                             {0x01, u"Token ring controller", kNone},
                                             {0x02, u"FDDI controller", kNone},
                                             {0x03, u"ATM controller", kNone},
                                             {0x04, u"ISDN controller", kNone},
                                             {0x05, u"WorldFip controller", kNone},
                                             {0x06, u"PICMG 2.14 Multi Computing", kNone},
                                             {0x07, u"InfiniBand controller", kNone},
                                             {0x80, u"Other network controller", kNone},
                                             END};
// Reached only through subclass 0x00 of the display class: 0x030000 is VGA, 0x030001 is 8514.
constexpr PCI_CLASS_NAME_ENTRY kVga[] = {{0x00, u"VGA compatible", NULL}, {0x01, u"8514 compatible", NULL}, END};
// The XGA and 3D rows have no interface names of their own; 0x030200 yields "3D controller" and an
// empty third name.
constexpr PCI_CLASS_NAME_ENTRY kDisplay[] = {{0x00, u"VGA/8514 controller", kVga},
                                             {0x01, u"XGA controller", kNone},
                                             {0x02, u"3D controller", kNone},
                                             {0x80, u"Other display controller", kNone},
                                             END};
// Codes between 0x03 and 0x80 are unassigned here, so 0x040500 keeps the base name while subclass
// and interface stay "UNDEFINED".
constexpr PCI_CLASS_NAME_ENTRY kMultimedia[] = {{0x00, u"Video device", kNone},
                                                {0x01, u"Audio device", kNone},
                                                {0x02, u"Computer Telephony device", kNone},
                                                {0x03, u"Mixed mode device", kNone},
                                                {0x80, u"Other multimedia device", kNone},
                                                END};
// 0x058000 finds the catch-all row. It matches only the exact code 0x80 and does not stand in for
// unknown subclasses.
constexpr PCI_CLASS_NAME_ENTRY kMemory[] = {{0x00, u"RAM memory controller", kNone},
                                            {0x01, u"Flash memory controller", kNone},
                                            {0x80, u"Other memory controller", kNone},
                                            END};
// An ordinary bridge, 0x060400, gets an empty name; only 0x060401 adds "Subtractive decode".
constexpr PCI_CLASS_NAME_ENTRY kP2p[] = {{0x00, u"", NULL}, {0x01, u"Subtractive decode", NULL}, END};
// The interface tells which side faces the host: 0x060940 is the primary, 0x060980 the secondary.
// Interface 0x00 has no row.
constexpr PCI_CLASS_NAME_ENTRY kSemiTransparent[] = {
    {0x40, u"Primary PCI bus side facing the system host processor", NULL},
    {0x80, u"Secondary PCI bus side facing the system host processor", NULL},
    END};
// Here 0x00 has a name of its own, so 0x060B00 ends in "Custom" rather than in an empty text.
constexpr PCI_CLASS_NAME_ENTRY kAsi[] = {{0x00, u"Custom", NULL}, {0x01, u"ASI-SIG Defined Portal", NULL}, END};
// Three of the subclasses lead to interface tables of their own; with the others, an interface
// other than 0 ends as "UNDEFINED".
constexpr PCI_CLASS_NAME_ENTRY kBridge[] = {{0x00, u"Host/PCI bridge", kNone},
                                            {0x01, u"PCI/ISA bridge", kNone},
                                            {0x02, u"PCI/EISA bridge", kNone},
                                            {0x03, u"PCI/Micro Channel bridge", kNone},
                                            {0x04, u"PCI/PCI bridge", kP2p},
                                            {0x05, u"PCI/PCMCIA bridge", kNone},
                                            {0x06, u"NuBus bridge", kNone},
                                            {0x07, u"CardBus bridge", kNone},
                                            {0x08, u"RACEway bridge", kNone},
                                            {0x09, u"Semi-transparent PCI-to-PCI bridge", kSemiTransparent},
                                            {0x0A, u"InfiniBand-to-PCI host bridge", kNone},
                                            {0x0B, u"Advanced Switching to PCI host bridge", kAsi},
                                            {0x80, u"Other bridge type", kNone},
                                            END};
// The rows name the register-compatible UART generation: 0x070002 is a serial controller that is
// "16550-compatible".
constexpr PCI_CLASS_NAME_ENTRY kSerial[] = {{0x00, u"Generic XT-compatible", NULL}, {0x01, u"16450-compatible", NULL},
                                            {0x02, u"16550-compatible", NULL},      {0x03, u"16650-compatible", NULL},
                                            {0x04, u"16750-compatible", NULL},      {0x05, u"16850-compatible", NULL},
                                            {0x06, u"16950-compatible", NULL},      END};
// 0xFE is the far end of the cable and not a controller, so 0x0701FE is still listed under
// "Parallel port".
constexpr PCI_CLASS_NAME_ENTRY kParallel[] = {{0x00, u"", NULL},
                                              {0x01, u"Bi-directional", NULL},
                                              {0x02, u"ECP 1.X-compliant", NULL},
                                              {0x03, u"IEEE 1284", NULL},
                                              {0xFE, u"IEEE 1284 target (not a controller)", NULL},
                                              END};
// Close to kSerial but numbered differently: 0x02 means a 16550 in both, while 0x00 is generic
// here and XT-compatible there.
constexpr PCI_CLASS_NAME_ENTRY kModem[] = {{0x00, u"Generic", NULL},
                                           {0x01, u"Hayes-compatible 16450", NULL},
                                           {0x02, u"Hayes-compatible 16550", NULL},
                                           {0x03, u"Hayes-compatible 16650", NULL},
                                           {0x04, u"Hayes-compatible 16750", NULL},
                                           END};
// The first, second and fourth rows have interface tables; 0x070302 goes through kModem to
// "Hayes-compatible 16550".
constexpr PCI_CLASS_NAME_ENTRY kCommunication[] = {{0x00, u"Serial controller", kSerial},
                                                   {0x01, u"Parallel port", kParallel},
                                                   {0x02, u"Multiport serial controller", kNone},
                                                   {0x03, u"Modem", kModem},
                                                   {0x04, u"GPIB (IEEE 488.1/2) controller", kNone},
                                                   {0x05, u"Smart Card", kNone},
                                                   {0x80, u"Other communication device", kNone},
                                                   END};
// The numbering jumps from 0x02 to 0x10 and 0x20 for the APIC kinds: 0x080020 is the IO(x) APIC.
constexpr PCI_CLASS_NAME_ENTRY kPic[] = {{0x00, u"Generic 8259 PIC", NULL},
                                         {0x01, u"ISA", NULL},
                                         {0x02, u"EISA", NULL},
                                         {0x10, u"IO APIC", NULL},
                                         {0x20, u"IO(x) APIC interrupt controller", NULL},
                                         END};
// This table and the next two share the codes for ISA and EISA but differ in the name for 0x00, so
// they cannot be merged.
constexpr PCI_CLASS_NAME_ENTRY kDma[] = {
    {0x00, u"Generic 8237 DMA controller", NULL}, {0x01, u"ISA", NULL}, {0x02, u"EISA", NULL}, END};
constexpr PCI_CLASS_NAME_ENTRY kTimer[] = {
    {0x00, u"Generic 8254 system timer", NULL}, {0x01, u"ISA", NULL}, {0x02, u"EISA", NULL}, END};
constexpr PCI_CLASS_NAME_ENTRY kRtc[] = {{0x00, u"Generic", NULL}, {0x01, u"ISA", NULL}, {0x02, u"EISA", NULL}, END};
// The third level depends on the row: interface 0x00 is an 8259 below 0x00, an 8237 below 0x01 and
// an 8254 below 0x02.
constexpr PCI_CLASS_NAME_ENTRY kPeripheral[] = {{0x00, u"PIC", kPic},
                                                {0x01, u"DMA controller", kDma},
                                                {0x02, u"System timer", kTimer},
                                                {0x03, u"RTC controller", kRtc},
                                                {0x04, u"Generic PCI Hot-Plug controller", kNone},
                                                {0x05, u"SD Host controller", kNone},
                                                {0x06, u"IOMMU", kNone},
                                                {0x07, u"Root Complex Event Collector", kNone},
                                                {0x80, u"Other system peripheral", kNone},
                                                END};
// Only interface 0x00 is named, so another value below 0x0904 leaves the third name "UNDEFINED".
constexpr PCI_CLASS_NAME_ENTRY kGameport[] = {{0x00, u"Generic", NULL}, END};
// 0x090000 is a keyboard controller with an empty interface name, while 0x090400 ends in
// "Generic".
constexpr PCI_CLASS_NAME_ENTRY kInput[] = {{0x00, u"Keyboard controller", kNone},
                                           {0x01, u"Digitizer (pen)", kNone},
                                           {0x02, u"Mouse controller", kNone},
                                           {0x03, u"Scanner controller", kNone},
                                           {0x04, u"Gameport controller", kGameport},
                                           {0x80, u"Other input controller", kNone},
                                           END};
// Just two subclasses are known: 0x0A0000 is the generic station, 0x0A8000 any other type, and
// 0x0A0100 stays without a subclass name.
constexpr PCI_CLASS_NAME_ENTRY kDocking[] = {
    {0x00, u"Generic docking station", kNone}, {0x80, u"Other type of docking station", kNone}, END};
// Codes are grouped by processor family with gaps between: 0x0B4000 is a co-processor, 0x0B0300
// finds nothing.
constexpr PCI_CLASS_NAME_ENTRY kProcessor[] = {{0x00, u"386", kNone},
                                               {0x01, u"486", kNone},
                                               {0x02, u"Pentium", kNone},
                                               {0x10, u"Alpha", kNone},
                                               {0x20, u"PowerPC", kNone},
                                               {0x30, u"MIPS", kNone},
                                               {0x40, u"Co-processor", kNone},
                                               {0x80, u"Other processor", kNone},
                                               END};
// 0x0C0010 is a controller following OpenHCI; 0x0C0000 has an empty interface name.
constexpr PCI_CLASS_NAME_ENTRY kIeee1394[] = {{0x00, u"", NULL}, {0x10, u"Using 1394 OpenHCI spec", NULL}, END};
// The interface gives the host controller generation, 0x0C0330 being xHCI. 0xFE marks a USB device
// that is not a host controller.
constexpr PCI_CLASS_NAME_ENTRY kUsb[] = {{0x00, u"UHCI", NULL},
                                         {0x10, u"OHCI", NULL},
                                         {0x20, u"EHCI", NULL},
                                         {0x30, u"xHCI", NULL},
                                         {0x80, u"No specific programming interface", NULL},
                                         {0xFE, u"(Not Host Controller)", NULL},
                                         END};
// The interface selects the way of talking to the management controller: 0x0C0701 is "Keyboard
// Controller Style".
constexpr PCI_CLASS_NAME_ENTRY kIpmi[] = {
    {0x00, u"SMIC", NULL}, {0x01, u"Keyboard Controller Style", NULL}, {0x02, u"Block Transfer", NULL}, END};
// 0x0C0500 is the SMBus and ends in kNone; the FireWire, USB and IPMI rows go on to tables of
// their own.
constexpr PCI_CLASS_NAME_ENTRY kSerialBus[] = {{0x00, u"IEEE 1394", kIeee1394},
                                               {0x01, u"ACCESS.bus", kNone},
                                               {0x02, u"SSA", kNone},
                                               {0x03, u"USB", kUsb},
                                               {0x04, u"Fibre Channel", kNone},
                                               {0x05, u"System Management Bus", kNone},
                                               {0x06, u"InfiniBand", kNone},
                                               {0x07, u"IPMI", kIpmi},
                                               {0x08, u"SERCOS Interface Standard (IEC 61491)", kNone},
                                               {0x09, u"CANbus", kNone},
                                               {0x80, u"Other bus type", kNone},
                                               END};
// Two unlike controllers share one subclass, so the name is given at this level and the subclass
// row in kWireless stays empty.
constexpr PCI_CLASS_NAME_ENTRY kConsumerIr[] = {
    {0x00, u"Consumer IR controller", NULL}, {0x10, u"UWB Radio controller", NULL}, END};
// For 0x0D0110 a print without the interface shows nothing after the base class; the UWB name
// appears only in the three-part form.
constexpr PCI_CLASS_NAME_ENTRY kWireless[] = {{0x00, u"iRDA compatible controller", kNone},
                                              {0x01, u"", kConsumerIr},
                                              {0x10, u"RF controller", kNone},
                                              {0x11, u"Bluetooth", kNone},
                                              {0x12, u"Broadband", kNone},
                                              {0x20, u"Ethernet (802.11a - 5 GHz)", kNone},
                                              {0x21, u"Ethernet (802.11b - 2.4 GHz)", kNone},
                                              {0x80, u"Other type of wireless controller", kNone},
                                              END};
// Used by 0x0E0000 alone; other interface values of that subclass have no row.
constexpr PCI_CLASS_NAME_ENTRY kI2oFifo[] = {{0x00, u"Message FIFO at offset 40h", NULL}, END};
constexpr PCI_CLASS_NAME_ENTRY kIntelligentIo[] = {{0x00, u"I2O Architecture", kI2oFifo}, END};
// Numbering starts at 0x01, so 0x0F0000 keeps the base name and stops there with two undefined
// levels.
constexpr PCI_CLASS_NAME_ENTRY kSatellite[] = {{0x01, u"TV", kNone},
                                               {0x02, u"Audio", kNone},
                                               {0x03, u"Voice", kNone},
                                               {0x04, u"Data", kNone},
                                               {0x80, u"Other satellite communication controller", kNone},
                                               END};
// 0x100000 is network encryption and 0x108000 the remaining kinds; the interface adds nothing for
// either.
constexpr PCI_CLASS_NAME_ENTRY kCrypto[] = {{0x00, u"Network & computing Encrypt/Decrypt", kNone},
                                            {0x01, u"Entertainment Encrypt/Decrypt", kNone},
                                            {0x80, u"Other Encrypt/Decrypt", kNone},
                                            END};
// The codes are hexadecimal and sparse: 0x111000 is the synchronization row, whereas 0x110A00
// finds none.
constexpr PCI_CLASS_NAME_ENTRY kDataAcquisition[] = {
    {0x00, u"DPIO modules", kNone},
    {0x01, u"Performance Counters", kNone},
    {0x10, u"Communications synchronization plus time and frequency test/measurement ", kNone},
    {0x20, u"Management card", kNone},
    {0x80, u"Other DAQ & SP controllers", kNone},
    END};
// With one subclass, 0x120000 is fully resolved, and 0x120100 yields only the base name.
constexpr PCI_CLASS_NAME_ENTRY kAccelerator[] = {{0x00, u"Processing Accelerator", kNone}, END};
constexpr PCI_CLASS_NAME_ENTRY kInstrumentation[] = {{0x00, u"Non-Essential Instrumentation Function", kNone}, END};
// Gives 0xFF0000 two empty names below its base text, so that they do not read "UNDEFINED" as
// well.
constexpr PCI_CLASS_NAME_ENTRY kUndefined[] = {{0x00, u"", kNone}, END};

// Root of the tree, searched with the top byte. It stands after the tables it points to because
// they must be declared first; a new base class needs its subclass table above and a row before
// END. Codes 0x14 to 0xFE have no row, so 0x140000 leaves all three names at the default.
constexpr PCI_CLASS_NAME_ENTRY mPciClassNameTable[] = {
    {0x00, u"Pre 2.0 device", kPre20},
    {0x01, u"Mass Storage Controller", kMassStorage},
    {0x02, u"Network Controller", kNetwork},
    {0x03, u"Display Controller", kDisplay},
    {0x04, u"Multimedia Device", kMultimedia},
    {0x05, u"Memory Controller", kMemory},
    {0x06, u"Bridge Device", kBridge},
    {0x07, u"Simple Communications Controllers", kCommunication},
    {0x08, u"Base System Peripherals", kPeripheral},
    {0x09, u"Input Devices", kInput},
    {0x0A, u"Docking Stations", kDocking},
    {0x0B, u"Processors", kProcessor},
    {0x0C, u"Serial Bus Controllers", kSerialBus},
    {0x0D, u"Wireless Controllers", kWireless},
    {0x0E, u"Intelligent IO Controllers", kIntelligentIo},
    {0x0F, u"Satellite Communications Controllers", kSatellite},
    {0x10, u"Encryption/Decryption Controllers", kCrypto},
    {0x11, u"Data Acquisition & Signal Processing Controllers", kDataAcquisition},
    {0x12, u"Processing Accelerators", kAccelerator},
    {0x13, u"Non-Essential Instrumentation", kInstrumentation},
    {0xFF, u"Device does not fit in any defined classes", kUndefined},
    END};

#undef END

// The row for Code, or NULL at the table's closing row.
CONST PCI_CLASS_NAME_ENTRY *FindClass(CONST PCI_CLASS_NAME_ENTRY *Table, UINT8 Code) {
  // A NULL Table is accepted as empty. The scan runs in row order and returns the first match, so
  // a duplicate code further down would never be reached.
  for (; Table != NULL && Table->Name != NULL; ++Table) {
    if (Table->Code == Code) {
      return Table;
    }
  }
  return NULL;
}

}  // namespace

VOID PciClassCodeToNames(IN UINT32 ClassCode, OUT PCI_CLASS_NAMES *Names) {
  // Set before the searches, so that each early return leaves the levels not reached with a
  // printable text and never with NULL.
  Names->BaseClass = Names->SubClass = Names->ProgIf = u"UNDEFINED";
  // Shifting and cutting to 8 bits isolates the base class: 0x0C0330 gives 0x0C. Bits above the 24
  // of the class code are dropped.
  CONST PCI_CLASS_NAME_ENTRY *Base = FindClass(mPciClassNameTable, static_cast<UINT8>(ClassCode >> 16));
  if (Base == NULL) {
    return;
  }
  Names->BaseClass = Base->Name;
  // Searches only the table of the base class just found, since subclass numbers repeat: 0x03 is
  // USB below 0x0C but a modem below 0x07.
  CONST PCI_CLASS_NAME_ENTRY *Sub = FindClass(Base->Lower, static_cast<UINT8>(ClassCode >> 8));
  if (Sub == NULL) {
    return;
  }
  Names->SubClass = Sub->Name;
  // The lowest byte, 0x30 in the example, is looked up below USB and gives "xHCI". A miss needs no
  // handling, as the default is already in place.
  CONST PCI_CLASS_NAME_ENTRY *Interface = FindClass(Sub->Lower, static_cast<UINT8>(ClassCode));
  if (Interface != NULL) {
    Names->ProgIf = Interface->Name;
  }
}

VOID PciShowClassNames(IN CONST UINT8 *ClassCode, IN BOOLEAN IncludeProgIf) {
  PCI_CLASS_NAMES Names;
  // Configuration space stores the code lowest byte first, so bytes 30 03 0C become 0x0C0330. The
  // caller must supply three readable bytes, as ListBuses does with Header + 9.
  PciClassCodeToNames(static_cast<UINT32>(ClassCode[2]) << 16 | ClassCode[1] << 8 | ClassCode[0], &Names);
  if (IncludeProgIf) {
    // Neither form prints a line break, which lets a caller continue the same line, as ListBuses
    // does with the ids.
    ShellPrintFormat(-1, -1, u"%s - %s - %s", Names.BaseClass, Names.SubClass, Names.ProgIf);
  } else {
    ShellPrintFormat(-1, -1, u"%s - %s", Names.BaseClass, Names.SubClass);
  }
}
