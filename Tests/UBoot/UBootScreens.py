"""A zelhost snapshot as it can show on U-Boot's serial console.

U-Boot's console sends the attribute black on black (00) as light grey on
black (SGR 0;37;40), so a cell zelhost records as 00 shows as 07 on the
serial console. as_uboot_shows rewrites the attribute rows of a .screen
text that way (merging the runs it joins); the text, the cursor and every
other attribute are left as they are.

mask_rows replaces the text of some screen rows with a marker, for rows
that show what the machines differ in (the firmware's SMBIOS tables, say);
both the snapshot and the expected screen are masked alike.
"""

import re

ROW = re.compile(r"^(\d+): (.*)$")


def as_uboot_shows(screen):
    lines = screen.splitlines()
    if "attributes" not in lines:
        return screen
    start = lines.index("attributes") + 1
    for index in range(start, len(lines)):
        match = ROW.match(lines[index])
        if not match:
            continue
        runs = []
        for run in match.group(2).split():
            attribute, _, count = run.partition("*")
            attribute = "07" if attribute == "00" else attribute
            if runs and runs[-1][0] == attribute:
                runs[-1][1] += int(count)
            else:
                runs.append([attribute, int(count)])
        lines[index] = f"{match.group(1)}: " + " ".join(f"{attribute}*{count}" for attribute, count in runs)
    return "\n".join(lines) + ("\n" if screen.endswith("\n") else "")


def parse_rows(text):
    """'FIRST-LAST' (or one row) as the list of those 0-based screen rows."""
    first, _, last = text.partition("-")
    return list(range(int(first), int(last or first) + 1))


def mask_rows(screen, rows):
    lines = screen.splitlines()
    if "text" not in lines:
        return screen
    start = lines.index("text") + 1
    for row in rows:
        if start + row < len(lines) and lines[start + row].startswith("|"):
            width = len(lines[start + row]) - 2
            lines[start + row] = "|" + "(masked)".ljust(width, "~") + "|"
    return "\n".join(lines) + ("\n" if screen.endswith("\n") else "")
