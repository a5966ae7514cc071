"""Decodes a PCD database image (format version 6) into the tokens it holds,
checking every table and record against the image's bounds."""

import struct

from PcdDatabaseWriter import BOOLEAN_BIT, HEADER, SKU_BIT, STORAGE_DATA, STORAGE_HII, STORAGE_HII_STRING, \
    STORAGE_STRING, STORAGE_VPD, VERSION

OFFSET_MASK = 0x00EFFFFF
TYPE_OF_DATUM = {1: "uint8", 2: "uint16", 4: "uint32", 8: "uint64", 0: "ptr"}


class DecodeError(Exception):
    pass


class Image:
    def __init__(self, data, length, zero_fill):
        self.data = bytes(data[:length]) + b"\0" * zero_fill

    def take(self, offset, size, what):
        if offset < 0 or size < 0 or offset + size > len(self.data):
            raise DecodeError(f"{what} at {offset:#x} (+{size}) passes the end {len(self.data):#x}")
        return self.data[offset:offset + size]

    def unpack(self, layout, offset, what):
        return struct.unpack(layout, self.take(offset, struct.calcsize(layout), what))

    def terminated(self, offset, unit, what):
        end = offset
        while True:
            if self.take(end, unit, what) == b"\0" * unit:
                return self.data[offset:end + unit]
            end += unit


def decode(data):
    if len(data) < HEADER.size:
        raise DecodeError(f"{len(data)} bytes hold no header")
    (signature, version, length, current_sku, zero_fill, token_table, ex_map, guid_table, string_table, size_table,
     sku_table, name_table, token_count, ex_count, guid_count, _) = HEADER.unpack_from(data)
    if version != VERSION:
        raise DecodeError(f"version {version}, not {VERSION}")
    if length > len(data) or length < HEADER.size:
        raise DecodeError(f"length {length} does not fit the {len(data)} bytes given")
    image = Image(data, length, zero_fill)
    descriptors = image.unpack(f"<{token_count}I", token_table, "local token table")
    guids = [image.take(guid_table + 16 * row, 16, "GUID table") for row in range(guid_count)]
    (sku_count,) = image.unpack("<Q", sku_table, "SKU-id table")
    sku_ids = list(image.unpack(f"<{sku_count}Q", sku_table + 8, "SKU-id table"))

    def string_at(index, unit, what):
        return image.terminated(string_table + index, unit, what)

    def guid(index):
        if index >= guid_count:
            raise DecodeError(f"GUID index {index} of {guid_count}")
        return guids[index]

    tokens = []
    size_cursor = 0
    for index, descriptor in enumerate(descriptors):
        datum = (descriptor >> 24) & 0xF
        if datum not in TYPE_OF_DATUM:
            raise DecodeError(f"token {index + 1}: datum {datum}")
        kind = descriptor & 0xF0000000 & ~SKU_BIT
        sku_enabled = bool(descriptor & SKU_BIT)
        offset = descriptor & OFFSET_MASK
        token = {"type": "bool" if datum == 1 and descriptor & BOOLEAN_BIT else TYPE_OF_DATUM[datum], "ex": None,
                 "values": {}, "storage": {STORAGE_DATA: "data", STORAGE_STRING: "string", STORAGE_VPD: "vpd",
                                           STORAGE_HII: "variable", STORAGE_HII_STRING: "variable"}.get(kind)}
        if token["storage"] is None:
            raise DecodeError(f"token {index + 1}: storage kind {kind >> 28:#x}")
        if sku_enabled:
            values_offset, table_offset = image.unpack("<II", offset, "SKU head")
            (count,) = image.unpack("<Q", table_offset, "token SKU-id table")
            skus = list(image.unpack(f"<{count}Q", table_offset + 8, "token SKU-id table"))
        else:
            values_offset, skus = offset, [0]
        if datum == 0:
            runs = 2 if kind == STORAGE_VPD or not sku_enabled else 1 + len(skus)
            sizes = image.unpack(f"<{runs}H", size_table + 2 * size_cursor, "size table")
            size_cursor += runs
            token["max"] = sizes[0]
            current = {sku: sizes[1 + k] if runs > 2 else sizes[1] for k, sku in enumerate(skus)}
        else:
            token["max"] = datum
            current = {sku: datum for sku in skus}
        element = {STORAGE_VPD: 4, STORAGE_STRING: 4, STORAGE_HII: 20, STORAGE_HII_STRING: 20}.get(kind, token["max"])
        for k, sku in enumerate(skus):
            at = values_offset + element * k
            if kind == STORAGE_VPD:
                (token["values"][sku],) = image.unpack("<I", at, "VPD entry")
                continue
            if kind == STORAGE_STRING:
                (index_in_strings,) = image.unpack("<I", at, "string record")
                value = image.take(string_table + index_in_strings, current[sku], "string value")
            elif kind in (STORAGE_HII, STORAGE_HII_STRING):
                name, default, guid_index, variable_offset, attributes, prop, _ = image.unpack("<IIHHIHH", at,
                                                                                                "variable entry")
                if kind == STORAGE_HII_STRING:
                    (default,) = image.unpack("<I", default, "string default")
                    default += string_table
                value = image.take(default, current[sku], "variable default")
                token["variable"] = {"name": string_at(name, 2, "variable name")[:-2].decode("utf-16-le"),
                                     "vendor": guid(guid_index), "offset": variable_offset,
                                     "attributes": attributes, "lock": bool(prop & 1),
                                     "string_default": kind == STORAGE_HII_STRING}
            else:
                value = image.take(at, current[sku], "value")
            token["values"][sku] = value
        if name_table:
            space_index, name_index = image.unpack("<II", name_table + 8 * index, "name entry")
            token["space"] = string_at(space_index, 1, "token-space name")[:-1].decode("ascii")
            token["name"] = string_at(name_index, 1, "PCD name")[:-1].decode("ascii")
        tokens.append(token)

    ex_rows = []
    for row in range(ex_count):
        ex_number, token_number, guid_index = image.unpack("<IHH", ex_map + 8 * row, "ex map")
        ex_rows.append((ex_number, token_number, guid(guid_index)))
    return {"signature": signature, "current_sku": current_sku, "sku_ids": sku_ids, "tokens": tokens,
            "ex_rows": ex_rows, "guids": guids, "names": bool(name_table)}
