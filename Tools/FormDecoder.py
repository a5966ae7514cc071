"""Reads a forms package back into the model FormSource.py makes, with
every length and scope checked, so the build can compare what it wrote
with what the source says."""

import struct

import FormModel as ifr


class DecodeError(Exception):
    pass


EXPRESSION_CODES = {ifr.TRUE, ifr.FALSE, ifr.NOT, ifr.AND, ifr.OR, ifr.EQ_ID_VAL, ifr.EQ_ID_VAL_LIST}
CONDITIONS = {ifr.SUPPRESS_IF: "suppressif", ifr.GRAY_OUT_IF: "grayoutif", ifr.DISABLE_IF: "disableif"}
UNSIGNED = {1: "B", 2: "H", 4: "I", 8: "Q"}


def opcodes(package):
    """(code, scope, body, offset) of each opcode of a forms package."""
    if len(package) < 4:
        raise DecodeError("shorter than a package header")
    (word,) = struct.unpack_from("<I", package)
    if word >> 24 != ifr.EFI_HII_PACKAGE_FORMS or word & 0xFFFFFF != len(package):
        raise DecodeError(f"package header 0x{word:08X} does not describe a forms package of {len(package)} bytes")
    found, at = [], 4
    while at < len(package):
        if at + 2 > len(package):
            raise DecodeError(f"opcode header at {at} runs past the package")
        length = package[at + 1] & 0x7F
        if length < 2 or at + length > len(package):
            raise DecodeError(f"opcode at {at} has length {length}, which does not fit")
        found.append((package[at], bool(package[at + 1] & 0x80), bytes(package[at + 2:at + length]), at))
        at += length
    return found


def need(body, size, at, what):
    if len(body) != size:
        raise DecodeError(f"{what} at {at} has {len(body)} bytes after its header, not {size}")


def question(body, at, what, tail):
    need(body, 11 + tail, at, what)
    prompt, help_id, qid, varstore, offset, flags = struct.unpack_from("<HHHHHB", body)
    return {"prompt": prompt, "help": help_id, "qid": qid, "varstore": varstore, "offset": offset,
            "qflags": flags}, body[11:]


def width_body(body, at, what):
    """The question header, flags and three values of a numeric or one-of,
    whose width the flags give."""
    if len(body) < 12:
        raise DecodeError(f"{what} at {at} is too short")
    width = ifr.TYPE_WIDTH[body[11] & 0x03]
    node, rest = question(body, at, what, 1 + 3 * width)
    node["flags"] = rest[0]
    node["width"] = width
    return node, struct.unpack_from("<" + UNSIGNED[width] * 3, rest, 1)


def typed_value(body, start, code, at, what):
    if code not in ifr.TYPE_WIDTH:
        raise DecodeError(f"{what} at {at} has value type {code}, not an integer")
    width = ifr.TYPE_WIDTH[code]
    need(body, start + width, at, what)
    return struct.unpack_from("<" + UNSIGNED[width], body, start)[0]


def node_of(code, body, at):
    if code == ifr.FORM_SET:
        if len(body) < 21:
            raise DecodeError(f"formset at {at} is too short")
        count = body[20] & 0x03
        need(body, 21 + 16 * count, at, "formset")
        title, help_id = struct.unpack_from("<HH", body, 16)
        return {"op": "formset", "guid": body[:16], "title": title, "help": help_id,
                "classes": [body[21 + 16 * index:37 + 16 * index] for index in range(count)]}
    if code == ifr.DEFAULTSTORE:
        need(body, 4, at, "default store")
        name, store = struct.unpack("<HH", body)
        return {"op": "defaultstore", "id": store, "name": name}
    if code in (ifr.VARSTORE, ifr.VARSTORE_EFI):
        efi = code == ifr.VARSTORE_EFI
        fixed = 24 if efi else 20
        if len(body) <= fixed or body[-1] != 0 or 0 in body[fixed:-1]:
            raise DecodeError(f"varstore at {at} has no name ending in its opcode")
        node = {"op": "efivarstore" if efi else "varstore"}
        if efi:
            node["id"], = struct.unpack_from("<H", body)
            node["guid"] = body[2:18]
            node["attributes"], node["size"] = struct.unpack_from("<IH", body, 18)
        else:
            node["guid"] = body[:16]
            node["id"], node["size"] = struct.unpack_from("<HH", body, 16)
        node["name"] = body[fixed:-1].decode("ascii")
        return node
    if code == ifr.VARSTORE_NAME_VALUE:
        need(body, 18, at, "name/value varstore")
        return {"op": "namevaluestore", "id": struct.unpack_from("<H", body)[0], "guid": body[2:]}
    if code == ifr.WARNING_IF:
        need(body, 3, at, "warning-if")
        warning, timeout = struct.unpack("<HB", body)
        return {"op": "warningif", "warning": warning, "timeout": timeout}
    if code == ifr.FORM:
        need(body, 4, at, "form")
        form_id, title = struct.unpack("<HH", body)
        return {"op": "form", "id": form_id, "title": title}
    if code == ifr.SUBTITLE:
        need(body, 5, at, "subtitle")
        prompt, help_id, flags = struct.unpack("<HHB", body)
        return {"op": "subtitle", "prompt": prompt, "help": help_id, "flags": flags}
    if code == ifr.TEXT:
        need(body, 6, at, "text")
        prompt, help_id, text2 = struct.unpack("<HHH", body)
        return {"op": "text", "prompt": prompt, "help": help_id, "text2": text2}
    if code == ifr.GUID:
        if body[:16] == ifr.EXTENSION_GUID and body[16:17] == bytes([ifr.EXTEND_OP_BANNER]):
            need(body, 22, at, "banner")
            title, line, align = struct.unpack_from("<HHB", body, 17)
            return {"op": "banner", "title": title, "line": line, "align": align}
        need(body, 19, at, "label, class or subclass")
        codes = {ifr.EXTEND_OP_LABEL: "label", **{code: kind for kind, code in ifr.CLASS_CODES.items()}}
        if body[:16] != ifr.EXTENSION_GUID or body[16] not in codes:
            raise DecodeError(f"GUID opcode at {at} is none of label, banner, class and subclass")
        (value,) = struct.unpack_from("<H", body, 17)
        kind = codes[body[16]]
        return {"op": kind, "number": value} if kind == "label" else {"op": kind, "value": value}
    if code == ifr.CHECKBOX:
        node, rest = question(body, at, "checkbox", 1)
        return {"op": "checkbox", **node, "flags": rest[0]}
    if code == ifr.NUMERIC:
        node, (low, high, step) = width_body(body, at, "numeric")
        return {"op": "numeric", **node, "min": low, "max": high, "step": step}
    if code == ifr.ONE_OF:
        node, _ = width_body(body, at, "one-of")
        return {"op": "oneof", **node}
    if code == ifr.ORDERED_LIST:
        node, rest = question(body, at, "ordered list", 2)
        return {"op": "orderedlist", **node, "containers": rest[0]}
    if code == ifr.ONE_OF_OPTION:
        if len(body) < 4:
            raise DecodeError(f"option at {at} is too short")
        text, flags, kind = struct.unpack_from("<HBB", body)
        return {"op": "option", "text": text, "flags": flags, "type": kind,
                "value": typed_value(body, 4, kind, at, "option")}
    if code == ifr.DEFAULT:
        if len(body) < 3:
            raise DecodeError(f"default at {at} is too short")
        store, kind = struct.unpack_from("<HB", body)
        return {"op": "default", "store": store, "type": kind, "value": typed_value(body, 3, kind, at, "default")}
    if code == ifr.STRING:
        node, rest = question(body, at, "string", 3)
        return {"op": "string", **node, "min": rest[0], "max": rest[1]}
    if code == ifr.PASSWORD:
        node, rest = question(body, at, "password", 4)
        low, high = struct.unpack("<HH", rest)
        return {"op": "password", **node, "min": low, "max": high}
    if code in (ifr.DATE, ifr.TIME):
        node, rest = question(body, at, "date or time", 1)
        return {"op": "date" if code == ifr.DATE else "time", **node, "flags": rest[0]}
    if code == ifr.ACTION:
        node, rest = question(body, at, "action", 2)
        return {"op": "action", **node, "config": struct.unpack("<H", rest)[0]}
    if code == ifr.REF:
        if len(body) not in (13, 15):
            raise DecodeError(f"reference at {at} is neither a form nor a form-and-question reference")
        node, rest = question(body, at, "reference", len(body) - 11)
        node = {"op": "goto", **node, "form": struct.unpack_from("<H", rest)[0]}
        if len(rest) == 4:
            node["question"] = struct.unpack_from("<H", rest, 2)[0]
        return node
    if code in CONDITIONS:
        need(body, 0, at, CONDITIONS[code])
        return {"op": CONDITIONS[code]}
    raise DecodeError(f"opcode 0x{code:02X} at {at} is none the compiler writes")


class Reader:
    def __init__(self, found):
        self.found, self.index = found, 0

    def next(self):
        if self.index >= len(self.found):
            raise DecodeError("a scope is not closed before the package ends")
        self.index += 1
        return self.found[self.index - 1]

    def expression(self, at):
        """An expression in postfix, up to the first opcode that is none."""
        stack = []
        while self.index < len(self.found) and self.found[self.index][0] in EXPRESSION_CODES:
            code, scope, body, where = self.next()
            if scope:
                raise DecodeError(f"expression opcode at {where} opens a scope")
            if code in (ifr.TRUE, ifr.FALSE, ifr.NOT, ifr.AND, ifr.OR):
                need(body, 0, where, "expression opcode")
            if code in (ifr.TRUE, ifr.FALSE):
                stack.append({"op": "true" if code == ifr.TRUE else "false"})
            elif code == ifr.NOT:
                if not stack:
                    raise DecodeError(f"not at {where} has no operand")
                stack.append({"op": "not", "operand": stack.pop()})
            elif code in (ifr.AND, ifr.OR):
                if len(stack) < 2:
                    raise DecodeError(f"and/or at {where} has fewer than two operands")
                right, left = stack.pop(), stack.pop()
                stack.append({"op": "and" if code == ifr.AND else "or", "left": left, "right": right})
            elif code == ifr.EQ_ID_VAL:
                need(body, 4, where, "ideqval")
                qid, value = struct.unpack("<HH", body)
                stack.append({"op": "ideqval", "question": qid, "value": value})
            else:
                if len(body) < 4:
                    raise DecodeError(f"ideqvallist at {where} is too short")
                qid, count = struct.unpack_from("<HH", body)
                need(body, 4 + 2 * count, where, "ideqvallist")
                stack.append({"op": "ideqvallist", "question": qid,
                              "values": list(struct.unpack_from(f"<{count}H", body, 4))})
        if len(stack) != 1:
            raise DecodeError(f"the condition at {at} leaves {len(stack)} values, not one")
        return stack[0]

    def node(self):
        code, scope, body, at = self.next()
        if code == ifr.END:
            raise DecodeError(f"END at {at} closes no scope")
        node = node_of(code, body, at)
        checked = code in CONDITIONS or code == ifr.WARNING_IF
        if not scope:
            if checked:
                raise DecodeError(f"{node['op']} at {at} opens no scope")
            return node
        if checked:
            node["expression"] = self.expression(at)
        children = []
        while True:
            if self.index < len(self.found) and self.found[self.index][0] == ifr.END:
                end = self.next()
                if end[2]:
                    raise DecodeError(f"END at {end[3]} has bytes after its header")
                break
            children.append(self.node())
        node["children"] = children
        return node


def decode(package):
    reader = Reader(opcodes(package))
    formset = reader.node()
    if formset["op"] != "formset":
        raise DecodeError("the package does not start with a formset")
    if reader.index != len(reader.found):
        raise DecodeError(f"opcodes follow the formset's end at {reader.found[reader.index][3]}")
    return formset


def decode_array(data):
    if len(data) < 4 or struct.unpack_from("<I", data)[0] != len(data):
        raise DecodeError("the array's total length is not its size")
    return decode(data[4:])
