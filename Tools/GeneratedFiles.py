"""Writing generated sources so that unchanged output keeps its time stamp
and nothing that includes it is rebuilt, and the C++ byte arrays that
packages are linked as."""

import os


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def byte_array_source(banner, header, array, data):
    """A source defining `array` as the bytes of data, 4-byte aligned, after
    a comment line and the include of its header."""
    lines = [f"// {banner} Do not edit.", f'#include "{os.path.basename(header)}"', "",
             f"alignas(4) CONST UINT8 {array}[{len(data)}] = {{"]
    for offset in range(0, len(data), 16):
        lines.append("  " + ", ".join(f"0x{byte:02X}" for byte in data[offset:offset + 16]) + ",")
    return "\n".join(lines + ["};", ""])
