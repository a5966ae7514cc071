"""Reads a PCD settings file: the tokens of one PCD database.

    # Comments start with '#'.
    database dxe                  # dxe (the driver's own) or pei (the earlier phase's)
    sku-ids 0 2 5                 # the database-wide SKU ids; 0 is always one of them
    current-sku 5                 # the SKU in force (default 0)
    names yes                     # write the name table (default yes)
    space gZelTokenSpaceGuid 5A6B1E27-3C10-4E7A-9F21-8D4C0B3E6A11
    token gZelTokenSpaceGuid.PcdBootTimeout uint16 value=10
    token gZelTokenSpaceGuid.PcdTitle ptr string max=32 value=ucs2:"Zel firmware"
    token gZelTokenSpaceGuid.PcdSerial ptr max=8 vpd=0x100
    token gZelTokenSpaceGuid.PcdMode uint8 ex=0x20 value=1 sku.2=3
    token gZelTokenSpaceGuid.PcdLang ptr max=16 variable=Lang vendor=gZelVendorGuid offset=0 lock value=ascii:en

A token line names the token (token space and PCD name), its type (bool,
uint8, uint16, uint32, uint64, ptr) and words of key=value:
  value=V        the default: an integer, true/false, ascii:TEXT, ucs2:TEXT
                 (terminated), or bytes:01,02,...; a ptr token's value
                 defaults to no bytes
  sku.N=V        the value for SKU N (the token becomes SKU-enabled; value=
                 is SKU 0's); for a vpd token V is the VPD offset
  ex=N           a token of its token space, addressed by (GUID, N); the
                 space must have a GUID
  max=N          a ptr token's maximum size (default: its largest value)
  string         a ptr token whose value lives in the string table
  vpd=OFFSET     the value lies in the vital-product-data region
  variable=NAME vendor=SPACE offset=N [attributes=N] [lock] [string-default]
                 the value lives in UEFI variable NAME under SPACE's GUID at
                 byte offset N; lock asks for the variable to be locked;
                 string-default keeps the default in the string table
Plain tokens are numbered first, in file order, then the ex tokens.
"""

import re
import shlex
import uuid

TYPES = {"bool": 1, "uint8": 1, "uint16": 2, "uint32": 4, "uint64": 8, "ptr": 0}
GUID_TEXT = re.compile(r"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$")
FLAGS = {"string", "lock", "string-default"}
KEYS = {"value", "ex", "max", "vpd", "variable", "vendor", "offset", "attributes"}


class SettingsError(Exception):
    pass


class Token:
    def __init__(self, space, name, kind):
        self.space = space
        self.name = name
        self.kind = kind
        self.size = TYPES[kind]  # 0 for ptr
        self.ex = None
        self.values = {}  # SKU id -> bytes (or VPD offset for vpd tokens)
        self.sku_enabled = False
        self.max = None
        self.string = False
        self.vpd = None
        self.variable = None  # dict: name, vendor, offset, attributes, lock, string_default

    @property
    def is_ptr(self):
        return self.kind == "ptr"

    def max_size(self):
        return self.max if self.is_ptr else self.size


class Settings:
    def __init__(self):
        self.database = None
        self.sku_ids = [0]
        self.current_sku = 0
        self.names = True
        self.spaces = {}  # name -> 16-byte GUID (little-endian UEFI form)
        self.tokens = []


def parse_int(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise SettingsError(f"{where}: '{text}' is not a number")


def encode_value(token, text, where):
    if token.vpd is not None:
        return parse_int(text, where)
    if token.kind == "bool":
        if text not in ("true", "false", "0", "1"):
            raise SettingsError(f"{where}: a bool is true or false, not '{text}'")
        return bytes([1 if text in ("true", "1") else 0])
    if not token.is_ptr:
        number = parse_int(text, where)
        if number < 0 or number >= 1 << (8 * token.size):
            raise SettingsError(f"{where}: {number} does not fit {token.kind}")
        return number.to_bytes(token.size, "little")
    if text.startswith("ascii:"):
        return text[6:].encode("ascii") + b"\0"
    if text.startswith("ucs2:"):
        return text[5:].encode("utf-16-le") + b"\0\0"
    if text.startswith("bytes:"):
        body = text[6:]
        return bytes(parse_int("0x" + part, where) for part in body.split(",")) if body else b""
    raise SettingsError(f"{where}: a ptr value is ascii:, ucs2: or bytes:, not '{text}'")


def guid_bytes(text):
    return uuid.UUID(text).bytes_le


def parse_token(settings, words, where):
    if len(words) < 3 or "." not in words[1]:
        raise SettingsError(f"{where}: token SPACE.NAME TYPE [key=value ...]")
    space, name = words[1].split(".", 1)
    if words[2] not in TYPES:
        raise SettingsError(f"{where}: unknown type '{words[2]}'")
    token = Token(space, name, words[2])
    pairs = []
    for word in words[3:]:
        if word in FLAGS:
            pairs.append((word, None))
        elif "=" in word:
            key, value = word.split("=", 1)
            if key not in KEYS and not re.fullmatch(r"sku\.\d+", key):
                raise SettingsError(f"{where}: unknown key '{key}'")
            pairs.append((key, value))
        else:
            raise SettingsError(f"{where}: '{word}' is neither a flag nor key=value")
    words_of = dict(pairs)
    if "vpd" in words_of:
        token.vpd = parse_int(words_of["vpd"], where)
    if "ex" in words_of:
        token.ex = parse_int(words_of["ex"], where)
        if not 0 < token.ex <= 0xFFFFFFFF:
            raise SettingsError(f"{where}: an ex token number is 1 to 0xFFFFFFFF (0 starts an enumeration)")
        if space not in settings.spaces:
            raise SettingsError(f"{where}: ex token of space {space}, which has no GUID")
    if "max" in words_of:
        token.max = parse_int(words_of["max"], where)
    token.string = "string" in words_of
    if "variable" in words_of:
        vendor = words_of.get("vendor")
        if vendor not in settings.spaces:
            raise SettingsError(f"{where}: variable needs vendor=SPACE of a declared space")
        token.variable = {
            "name": words_of["variable"],
            "vendor": vendor,
            "offset": parse_int(words_of.get("offset", "0"), where),
            "attributes": parse_int(words_of.get("attributes", "0"), where),
            "lock": "lock" in words_of,
            "string_default": "string-default" in words_of,
        }
    kinds = [token.string, token.vpd is not None, token.variable is not None]
    if sum(kinds) > 1:
        raise SettingsError(f"{where}: string, vpd and variable exclude each other")
    if token.string and not token.is_ptr:
        raise SettingsError(f"{where}: only a ptr token lives in the string table")
    if token.vpd is None:
        token.values[0] = encode_value(token, words_of.get("value", "bytes:" if token.is_ptr else "0"), where)
    else:
        token.values[0] = token.vpd
    for key, value in pairs:
        if key.startswith("sku."):
            sku = int(key[4:])
            if sku == 0:
                raise SettingsError(f"{where}: SKU 0's value is value=")
            token.values[sku] = encode_value(token, value, where)
            token.sku_enabled = True
    if token.is_ptr:
        largest = max((len(v) for v in token.values.values() if isinstance(v, bytes)), default=0)
        if token.max is None:
            token.max = largest
        if token.max < largest or token.max > 0xFFFF:
            raise SettingsError(f"{where}: max={token.max} does not hold the values (up to 65535)")
    return token


def parse(path):
    settings = Settings()
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().splitlines()
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        try:
            words = shlex.split(line, comments=True)
        except ValueError as error:
            raise SettingsError(f"{where}: {error}")
        if not words:
            continue
        keyword = words[0]
        if keyword == "database" and len(words) == 2 and words[1] in ("dxe", "pei"):
            settings.database = words[1]
        elif keyword == "sku-ids" and len(words) >= 2:
            ids = [parse_int(word, where) for word in words[1:]]
            settings.sku_ids = ids if 0 in ids else [0] + ids
        elif keyword == "current-sku" and len(words) == 2:
            settings.current_sku = parse_int(words[1], where)
        elif keyword == "names" and len(words) == 2 and words[1] in ("yes", "no"):
            settings.names = words[1] == "yes"
        elif keyword == "space" and len(words) == 3 and GUID_TEXT.match(words[2]):
            if guid_bytes(words[2]) in settings.spaces.values() or words[1] in settings.spaces:
                raise SettingsError(f"{where}: space {words[1]} or its GUID is given twice")
            settings.spaces[words[1]] = guid_bytes(words[2])
        elif keyword == "token":
            settings.tokens.append(parse_token(settings, words, where))
        else:
            raise SettingsError(f"{where}: cannot read '{line.strip()}'")
    if settings.database is None:
        raise SettingsError(f"{path}: no 'database dxe' or 'database pei' line")
    seen = set()
    for token in settings.tokens:
        key = (token.space, token.ex) if token.ex is not None else None
        if key in seen:
            raise SettingsError(f"{path}: ex token {token.ex:#x} of {token.space} given twice")
        if key:
            seen.add(key)
    # Plain tokens come first in a database; sorted() keeps file order within each group.
    settings.tokens = sorted(settings.tokens, key=lambda token: token.ex is not None)
    return settings
