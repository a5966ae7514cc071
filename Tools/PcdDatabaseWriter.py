"""Lays out a PCD database (format version 6) from parsed settings.

The image holds, in this order: the 72-byte header, the local token table,
the ex map, the GUID table, the size table, the database-wide SKU-id table,
the name table (when names are on), the value area (values, storage records,
SKU heads, per-SKU arrays and token SKU-id tables) and the string table.
Values that start as all zero bytes (plain data tokens without SKUs) take no
room in the image: they lie in the zero-filled tail after it.
"""

import struct

DXE_SIGNATURE = bytes.fromhex("3c197d3c2c68144ca68f552dea4f437e")
VERSION = 6
HEADER = struct.Struct("<16sIIQIIIIIIIIHHHH")
STORAGE_DATA, STORAGE_STRING, SKU_BIT, STORAGE_VPD, STORAGE_HII, STORAGE_HII_STRING = (
    0x00000000, 0x10000000, 0x20000000, 0x40000000, 0x80000000, 0x90000000)
BOOLEAN_BIT = 0x00100000
OFFSET_LIMIT = 0x00100000  # bit 20 is the boolean flag, so offsets stay below it


class LayoutError(Exception):
    pass


def align(value, to):
    return (value + to - 1) // to * to


class Area:
    """A byte area that hands out offsets relative to a base."""

    def __init__(self, base=0):
        self.base = base
        self.data = bytearray()

    def add(self, payload, alignment=1):
        self.data.extend(b"\0" * (align(len(self.data), alignment) - len(self.data)))
        offset = self.base + len(self.data)
        self.data.extend(payload)
        return offset


def sku_order(token):
    return sorted(token.values, key=lambda sku: (sku != 0, list(token.values).index(sku)))


def padded(value, size):
    return bytes(value) + b"\0" * (size - len(value))


def build(settings, token_base=0, signature=DXE_SIGNATURE):
    tokens = settings.tokens
    spaces = list(settings.spaces)
    guid_index = {name: index for index, name in enumerate(spaces)}
    ex_tokens = [(index, token) for index, token in enumerate(tokens) if token.ex is not None]

    size_entries = []
    for token in tokens:
        if token.is_ptr:
            skus = sku_order(token)
            if token.vpd is not None:
                size_entries += [token.max, token.max]
            elif token.sku_enabled:
                size_entries += [token.max] + [len(token.values[sku]) for sku in skus]
            else:
                size_entries += [token.max, len(token.values[0])]

    offset = HEADER.size
    token_table_offset = offset
    offset += 4 * len(tokens)
    ex_map_offset = offset
    offset += 8 * len(ex_tokens)
    offset = align(offset, 8)
    guid_table_offset = offset
    offset += 16 * len(spaces)
    size_table_offset = offset
    offset += 2 * len(size_entries)
    offset = align(offset, 8)
    sku_table_offset = offset
    offset += 8 * (1 + len(settings.sku_ids))
    name_table_offset = 0
    if settings.names:
        name_table_offset = offset
        offset += 8 * len(tokens)
    values = Area(align(offset, 8))
    strings = Area()

    def add_string(payload):
        return strings.add(payload, 2)

    def record(token, sku):
        """The storage record (or value) of one SKU's element, and its kind."""
        value = token.values[sku]
        if token.vpd is not None:
            return struct.pack("<I", value), STORAGE_VPD
        if token.string:
            return struct.pack("<I", add_string(padded(value, token.max))), STORAGE_STRING
        if token.variable is not None:
            variable = token.variable
            size = token.max_size()
            if variable["string_default"]:
                default = values.add(struct.pack("<I", add_string(padded(value, size))), 4)
                kind = STORAGE_HII_STRING
            else:
                default = values.add(padded(value, size), 8)
                kind = STORAGE_HII
            name = add_string(variable["name"].encode("utf-16-le") + b"\0\0")
            entry = struct.pack("<IIHHIHH", name, default, guid_index[variable["vendor"]], variable["offset"],
                                variable["attributes"], 1 if variable["lock"] else 0, 0)
            return entry, kind
        return padded(value, token.max_size()), STORAGE_DATA

    descriptors = []
    zero_fill = []  # (token index, size): values placed after the image
    for index, token in enumerate(tokens):
        datum = token.size << 24 | (BOOLEAN_BIT if token.kind == "bool" else 0)
        if token.sku_enabled:
            skus = sku_order(token)
            elements = [record(token, sku) for sku in skus]
            kind = elements[0][1]
            array = values.add(b"".join(element for element, _ in elements), 8)
            table = values.add(struct.pack(f"<Q{len(skus)}Q", len(skus), *skus), 8)
            head = values.add(struct.pack("<II", array, table), 8)
            descriptors.append(kind | SKU_BIT | datum | head)
            continue
        plain_data = token.vpd is None and not token.string and token.variable is None
        if plain_data and not any(token.values[0]):
            zero_fill.append((index, token.max_size()))
            descriptors.append(datum)
            continue
        element, kind = record(token, 0)
        descriptors.append(kind | datum | values.add(element, 8 if kind == STORAGE_DATA else 4))

    names = []
    if settings.names:
        for token in tokens:
            names.append((add_string(token.space.encode("ascii") + b"\0"), add_string(token.name.encode("ascii") + b"\0")))

    string_table_offset = align(values.base + len(values.data), 2)
    length = align(string_table_offset + len(strings.data), 8)
    zero_offset = length
    for index, size in zero_fill:
        zero_offset = align(zero_offset, 8)
        descriptors[index] |= zero_offset
        zero_offset += size
    zero_fill_size = align(zero_offset, 8) - length
    if length + zero_fill_size > OFFSET_LIMIT:
        raise LayoutError(f"the database needs {length + zero_fill_size} bytes; offsets end at {OFFSET_LIMIT}")
    if len(tokens) + token_base > 0xFFFF:
        raise LayoutError("more tokens than a 16-bit token number holds")

    image = bytearray(length)
    HEADER.pack_into(image, 0, signature, VERSION, length, settings.current_sku, zero_fill_size, token_table_offset,
                     ex_map_offset, guid_table_offset, string_table_offset, size_table_offset, sku_table_offset,
                     name_table_offset, len(tokens), len(ex_tokens), len(spaces), 0)
    struct.pack_into(f"<{len(tokens)}I", image, token_table_offset, *descriptors)
    for row, (index, token) in enumerate(ex_tokens):
        struct.pack_into("<IHH", image, ex_map_offset + 8 * row, token.ex, token_base + index + 1,
                         guid_index[token.space])
    for row, name in enumerate(spaces):
        image[guid_table_offset + 16 * row:guid_table_offset + 16 * row + 16] = settings.spaces[name]
    struct.pack_into(f"<{len(size_entries)}H", image, size_table_offset, *size_entries)
    struct.pack_into(f"<Q{len(settings.sku_ids)}Q", image, sku_table_offset, len(settings.sku_ids), *settings.sku_ids)
    for row, (space, name) in enumerate(names):
        struct.pack_into("<II", image, name_table_offset + 8 * row, space, name)
    image[values.base:values.base + len(values.data)] = values.data
    image[string_table_offset:string_table_offset + len(strings.data)] = strings.data
    return bytes(image)
