// zelhost's command line.
#include <HostPkg/Options.h>

#include <cstdio>
#include <functional>

namespace Host {

namespace {

// Turns the command line into a machine configuration and holds the help text. Plain flags and the
// two options with numeric values are handled one by one in the parser; options with a free-form
// value sit in a table that pairs each name and value hint with a function storing the value. The
// parser goes from left to right, stops at the first bad argument with a message in Error, and
// hands what follows -- to the boot application. Free-form values are stored as text, without a
// check of their syntax or of the files they name. Callers must look at Error before they use
// Config.
struct ValueOption {
  const char *Name;
  const char *Value;
  std::function<void(MachineConfig &, const std::string &)> Apply;
};

// An entry that appends makes its option repeatable, while one that assigns lets the last use win:
// "--nic none --nic slirp" gives two cards, "--boot a --boot b" boots b. The Value text appears
// only in the message about a missing value; the help text is separate, so a new option needs an
// entry here and a paragraph in UsageText.
const std::vector<ValueOption> &ValueOptions() {
  // Built once, on the first call, and kept for the life of the process, so the parser may hold a
  // pointer to an entry.
  static const std::vector<ValueOption> Options = {
      {"--volume", "DIR[:ro]", [](MachineConfig &C, const std::string &V) { C.Volumes.push_back(V); }},
      {"--disk", "IMAGE[:removable][:block-size=4096][:fail-writes-after=N]",
       [](MachineConfig &C, const std::string &V) { C.Disks.push_back(V); }},
      {"--vars", "FILE", [](MachineConfig &C, const std::string &V) { C.VariableFile = V; }},
      {"--driver", "FILE", [](MachineConfig &C, const std::string &V) { C.Drivers.push_back(V); }},
      {"--completion", "FILE", [](MachineConfig &C, const std::string &V) { C.CompletionDriver = V; }},
      {"--fv-driver", "GUID:IMAGE:RAW-FILE",
       [](MachineConfig &C, const std::string &V) { C.VolumeDrivers.push_back(V); }},
      {"--preload", "FILE@ADDRESS", [](MachineConfig &C, const std::string &V) { C.Preloads.push_back(V); }},
      {"--boot", "FILE", [](MachineConfig &C, const std::string &V) { C.BootFile = V; }},
      {"--keys", "FILE", [](MachineConfig &C, const std::string &V) { C.KeysFile = V; }},
      {"--screen", "FILE", [](MachineConfig &C, const std::string &V) { C.ScreenFile = V; }},
      {"--transcript", "FILE|-", [](MachineConfig &C, const std::string &V) { C.TranscriptFile = V; }},
      {"--serial", "FILE|stdio", [](MachineConfig &C, const std::string &V) { C.SerialFile = V; }},
      {"--nic", "none|slirp[,OPTIONS]|tap:NAME", [](MachineConfig &C, const std::string &V) { C.Nics.push_back(V); }},
      {"--pci-capture", "FILE", [](MachineConfig &C, const std::string &V) { C.PciCaptures.push_back(V); }},
      {"--smbios", "FILE", [](MachineConfig &C, const std::string &V) { C.SmbiosDumps.push_back(V); }},
      {"--usb", "keyboard|disk:IMAGE", [](MachineConfig &C, const std::string &V) { C.UsbDevices.push_back(V); }},
      {"--load-file", "IMAGE", [](MachineConfig &C, const std::string &V) { C.LoadFileImages.push_back(V); }},
  };
  return Options;
}

}  // namespace

// Expects the arguments without the program name, as main passes them. It neither prints nor
// exits: problems come back in Error, beside a Config filled only as far as parsing got.
CommandLine ParseCommandLine(const std::vector<std::string> &Arguments) {
  CommandLine Result;
  // Branches that take a value advance Index themselves, on top of the loop's own step.
  for (std::size_t Index = 0; Index < Arguments.size(); Index++) {
    const std::string &Argument = Arguments[Index];
    // Tested before the options, so nothing after -- is interpreted: in "--headless -- --help" the
    // boot application gets --help. With nothing after it, the range is empty and so is the
    // argument list.
    if (Argument == "--") {
      Result.Config.BootArguments.assign(Arguments.begin() + Index + 1, Arguments.end());
      break;
    }
    // Parsing goes on after --help, so a later bad argument still sets Error. Since main looks at
    // Error first, "--help --bogus" prints the error and not the help.
    if (Argument == "--help" || Argument == "-h") {
      Result.Help = true;
      continue;
    }
    if (Argument == "--headless") {
      Result.Config.Headless = true;
      continue;
    }
    if (Argument == "--virtual-clock") {
      Result.Config.VirtualClock = true;
      continue;
    }
    if (Argument == "--driver-samples") {
      Result.Config.DriverSamples = true;
      continue;
    }
    if (Argument == "--smbios-tables-only") {
      // This flag switches something off. Machine::Assemble still publishes the tables and only
      // skips StartProtocol.
      Result.Config.SmbiosProtocol = false;
      continue;
    }
    if (Argument == "--serial-port") {
      // Each use adds one more port, and the flag takes no value. A port with a chosen UID goes
      // through --serial-uid and a separate list.
      Result.Config.SerialPorts++;
      continue;
    }
    if (Argument == "--serial-uid") {
      unsigned Uid = 0;
      char Tail = 0;
      // The %c catches trailing text. "7" converts one item and passes, "7x" converts two and
      // fails, "x" converts none. The bounds test must stay first, since it guards the access to
      // the next argument.
      if (Index + 1 >= Arguments.size() || std::sscanf(Arguments[Index + 1].c_str(), "%u%c", &Uid, &Tail) != 1) {
        Result.Error = "option '--serial-uid' needs a value: the UART's UID, a decimal number";
        return Result;
      }
      Result.Config.SerialUids.push_back(Uid);
      // Steps over the value, which would otherwise be parsed as an argument of its own and
      // refused.
      ++Index;
      continue;
    }
    if (Argument == "--text-mode") {
      unsigned Columns = 0;
      unsigned Rows = 0;
      char Tail = 0;
      // Exactly two conversions mean two numbers with nothing behind them: "100x31" gives 2, "100"
      // gives 1 and "100x31x" gives 3. The limits are inclusive, so 80x25 passes and 79x25 does
      // not.
      if (Index + 1 >= Arguments.size() ||
          std::sscanf(Arguments[Index + 1].c_str(), "%ux%u%c", &Columns, &Rows, &Tail) != 2 || Columns < 80 ||
          Rows < 25) {
        Result.Error = "option '--text-mode' needs a value: COLUMNSxROWS, at least 80x25";
        return Result;
      }
      // main takes a non-zero column count as the sign that the option was given; the minimum of
      // 80 keeps that test sound. A repeated option replaces the earlier size.
      Result.Config.TextModeColumns = Columns;
      Result.Config.TextModeRows = Rows;
      ++Index;
      continue;
    }
    if (Argument == "--boot-manager") {
      Result.Config.BootManager = true;
      continue;
    }
    // Reached only by arguments that none of the branches above took.
    const ValueOption *Option = nullptr;
    for (const ValueOption &Candidate : ValueOptions()) {
      // The whole argument has to match, so the form "--volume=DIR" is not found and ends as an
      // unknown option. Names in the table are unique, which is why the loop needs no early exit.
      if (Argument == Candidate.Name) {
        Option = &Candidate;
      }
    }
    if (Option == nullptr) {
      // rfind with position 0 tests for a prefix. "--bogus" is called an unknown option, while a
      // bare "Shell.efi" gets the hint that arguments of the boot application go after --.
      Result.Error = Argument.rfind("-", 0) == 0
                         ? "unknown option '" + Argument + "'"
                         : "unexpected argument '" + Argument + "' (arguments of the boot application go after --)";
      return Result;
    }
    // No value starts with "--": that is the next option, the value is missing.
    if (Index + 1 >= Arguments.size() || Arguments[Index + 1].empty() || Arguments[Index + 1].rfind("--", 0) == 0) {
      // For --vars this reads: option '--vars' needs a value: FILE.
      Result.Error = std::string("option '") + Option->Name + "' needs a value: " + Option->Value;
      return Result;
    }
    // The increment comes before the access, so this reads the value checked above, and the loop's
    // own step then moves to the argument after it.
    Option->Apply(Result.Config, Arguments[++Index]);
  }
  // Filled in after the loop, so that any --nic replaces the default instead of adding to it:
  // "--nic none" leaves one card, not two.
  if (Result.Config.Nics.empty()) {
    Result.Config.Nics.push_back("slirp");
  }
  // Tested once everything is read, so the conflict is found whichever of the two options comes
  // first.
  if (Result.Config.BootManager && !Result.Config.BootFile.empty()) {
    Result.Error = "--boot-manager and --boot exclude each other";
  }
  return Result;
}

// Written by hand, not generated from the option table, so names, defaults and limits have to be
// kept in step with the parser. The exit codes 10 to 13 repeat those in ResetSystem.
std::string UsageText() {
  // Adjacent literals join into one string: a piece takes no comma after it and must bring its own
  // line break. main prints the text with fputs, so a percent sign would need no escaping.
  return "Usage: zelhost [OPTIONS] [-- BOOT-APPLICATION-ARGUMENTS]\n"
         "\n"
         "Runs the emulated UEFI machine: loads and starts each --fv-driver and each\n"
         "--driver in order, installs the variable-lock protocol (the end of the DXE\n"
         "phase), then starts the boot application, which gets its file name and the\n"
         "arguments after -- as its load options.\n"
         "\n"
         "Options:\n"
         "  --volume DIR[:ro]   a host folder as a file-system volume (repeatable; the\n"
         "                      first is the boot volume; :ro makes it read-only)\n"
         "  --disk IMAGE[:removable][:block-size=4096][:fail-writes-after=N]\n"
         "                      an image file as a block device (repeatable) of\n"
         "                      512-byte blocks, or 4096 with block-size, with a\n"
         "                      removable medium when asked; the\n"
         "                      write request that takes it past N blocks written\n"
         "                      fails once with a device error (for tests); the\n"
         "                      IMAGE no-media is a removable drive left empty\n"
         "  --vars FILE         keep the non-volatile variables in FILE (default: in\n"
         "                      memory only)\n"
         "  --fv-driver GUID:IMAGE:RAW-FILE\n"
         "                      load and start a driver from a firmware volume of its\n"
         "                      own, as file GUID with IMAGE and a raw section of\n"
         "                      RAW-FILE (repeatable; before every --driver)\n"
         "  --driver FILE       load and start a driver image before booting (repeatable)\n"
         "  --preload FILE@ADDRESS\n"
         "                      FILE's bytes in reserved RAM at the page-aligned\n"
         "                      hexadecimal ADDRESS, as an earlier loader left them\n"
         "                      (repeatable)\n"
         "  --completion FILE   the completion driver, started before every other driver\n"
         "                      for the services the machine lacks (default:\n"
         "                      images/HiiCompletionDxe.efi beside zelhost)\n"
         "  --boot FILE         the boot application (default: Shell.efi, else Demo.efi,\n"
         "                      at the root of the boot volume); a host path outside\n"
         "                      every volume adds its folder as a read-only volume\n"
         "  --boot-manager      boot as firmware does: the option BootNext names, then\n"
         "                      the active options of BootOrder until one succeeds\n"
         "                      (images/BootManagerApp.efi beside zelhost does it)\n"
         "  --headless          no terminal: keys come from --keys, output goes to the\n"
         "                      screen model and the transcript\n"
         "  --keys FILE         key script of a headless run\n"
         "  --screen FILE       write the final headless screen to FILE\n"
         "  --text-mode COLUMNSxROWS\n"
         "                      headless: a text mode 2 of that size (e.g. 100x31),\n"
         "                      the console's mode at start\n"
         "  --transcript FILE|- write everything shown on the console to FILE (- for\n"
         "                      standard output)\n"
         "  --serial FILE|stdio write the serial port (debug output) to FILE or standard\n"
         "                      output (default: discarded)\n"
         "  --serial-port       a UART with the serial I/O protocol on a host\n"
         "                      pseudo-terminal, whose path is shown on standard\n"
         "                      error (repeatable: UIDs 0, 1, ...)\n"
         "  --serial-uid UID    such a UART whose serial node has that UID (repeatable)\n"
         "  --nic none|slirp[,OPTIONS]|tap:NAME\n"
         "                      a network card on that link (repeatable; default\n"
         "                      slirp): none has no cable; slirp is a private\n"
         "                      user-mode network (gateway and DHCP server\n"
         "                      10.0.2.2) that reaches nothing outside, with the\n"
         "                      options tftp=DIR (a TFTP server over DIR),\n"
         "                      bootfile=NAME (DIR/NAME offered as the boot file,\n"
         "                      with the card's PXE client) and\n"
         "                      forward=PORT:HOST-PORT (TCP PORT of 10.0.2.100\n"
         "                      joined to 127.0.0.1:HOST-PORT; repeatable); tap is\n"
         "                      the TAP device NAME\n"
         "  --virtual-clock     time advances only while the machine waits, at once\n"
         "                      (and in real time while a frame is in flight)\n"
         "  --driver-samples    add a sample bus with its driver (children,\n"
         "                      configuration, diagnostics, HII) for the shell's\n"
         "                      driver commands\n"
         "  --pci-capture FILE  the PCI functions of a capture (lspci -x text with\n"
         "                      \"# bar N SIZE\" lines) on a root bridge of the next\n"
         "                      segment, from 1 (repeatable)\n"
         "  --smbios FILE       publish the SMBIOS tables of a dmidecode --dump-bin\n"
         "                      file (repeatable; one per entry-point kind)\n"
         "  --smbios-tables-only\n"
         "                      publish the SMBIOS tables without the protocol\n"
         "  --usb keyboard|disk:IMAGE\n"
         "                      a USB keyboard or a USB stick over IMAGE on the next\n"
         "                      port of a USB host controller (repeatable); devices\n"
         "                      appear when a connect or a boot asks for them (the\n"
         "                      controller's PCI root bridge comes with a --volume\n"
         "                      or a --disk)\n"
         "  --load-file IMAGE   a load-file device that delivers IMAGE as a RAM disk,\n"
         "                      as a network image server would (repeatable)\n"
         "  -h, --help          show this text\n"
         "\n"
         "Key scripts (--keys) are UTF-8 text; each character types one key and line\n"
         "breaks type nothing. {Enter} {Esc} {Tab} {Backspace} {Up} {Down} {Left}\n"
         "{Right} {Home} {End} {Insert} {Delete} {PgUp} {PgDn} {F1}..{F12}\n"
         "{Ctrl-A}..{Ctrl-Z} and {Alt-x} type those keys, {{ types a brace, and\n"
         "{Wait \"text\"} holds the keys after it until text has appeared on the console.\n"
         "\n"
         "Exit status:\n"
         "  0   the boot application returned EFI_SUCCESS\n"
         "  1   it returned an error, or the machine could not boot, or the command\n"
         "      line was wrong\n"
         "  2   the machine stopped the run (a headless wait for input that can never\n"
         "      come, a firmware dead loop or fault)\n"
         "  10, 11, 12, 13   a reset ended the run: cold, warm, shutdown, platform-specific\n";
}

}  // namespace Host
