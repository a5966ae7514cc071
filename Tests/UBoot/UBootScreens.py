"""A zelhost snapshot as it can show on U-Boot's serial console.

U-Boot's console shows some attributes as others: black on black (00) it
sends as light grey on black (SGR 0;37;40), so a cell zelhost records as
00 shows as 07. map_attributes reads a .screen text's attribute rows
through such a map {zelhost's: shown} (joining the runs it makes equal);
the text, the cursor and every other attribute are left as they are.
as_uboot_shows applies the map every screen needs; a shell case's "uboot"
note adds the ones its screens need (RunShellCaseOnUBoot.py).

mask_rows replaces the text of some screen rows with a marker, for rows
that show what the machines differ in (the firmware's SMBIOS tables, say);
both the snapshot and the expected screen are masked alike.
"""

UBOOT_ATTRIBUTES = {"00": "07"}


def map_attributes(screen, attributes):
    lines = screen.split("\n")
    if "attributes" not in lines:
        return screen
    for index in range(lines.index("attributes") + 1, len(lines)):
        row, colon, runs = lines[index].partition(":")
        if not colon:
            continue
        joined = []
        for run in runs.split():
            attribute, _, count = run.partition("*")
            attribute = attributes.get(attribute, attribute)
            if joined and joined[-1][0] == attribute:
                joined[-1][1] += int(count)
            else:
                joined.append([attribute, int(count)])
        lines[index] = f"{row}:" + "".join(f" {attribute}*{count}" for attribute, count in joined)
    return "\n".join(lines)


def as_uboot_shows(screen):
    return map_attributes(screen, UBOOT_ATTRIBUTES)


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
