"""Encodes a forms model (see FormSource.py) as IFR opcodes and wraps them
in a forms package."""

import struct

import FormModel as ifr
from FormModel import SourceError

INTEGER = {1: "B", 2: "H", 4: "I", 8: "Q"}
CONDITION_OPS = {"suppressif": ifr.SUPPRESS_IF, "grayoutif": ifr.GRAY_OUT_IF, "disableif": ifr.DISABLE_IF}


def opcode(code, body, scope=False):
    length = 2 + len(body)
    if length > 0x7F:
        raise SourceError(f"opcode 0x{code:02X} would be {length} bytes, more than an opcode can be")
    return bytes([code, length | (0x80 if scope else 0)]) + body


def question_header(node):
    return struct.pack("<HHHHHB", node["prompt"], node["help"], node["qid"], node["varstore"], node["offset"],
                       node["qflags"])


def expression(node):
    """Postfix opcodes of an expression tree."""
    kind = node["op"]
    if kind == "true":
        return opcode(ifr.TRUE, b"")
    if kind == "false":
        return opcode(ifr.FALSE, b"")
    if kind == "not":
        return expression(node["operand"]) + opcode(ifr.NOT, b"")
    if kind in ("and", "or"):
        return expression(node["left"]) + expression(node["right"]) + opcode(ifr.AND if kind == "and" else ifr.OR,
                                                                              b"")
    if kind == "ideqval":
        return opcode(ifr.EQ_ID_VAL, struct.pack("<HH", node["question"], node["value"]))
    values = node["values"]
    return opcode(ifr.EQ_ID_VAL_LIST, struct.pack(f"<HH{len(values)}H", node["question"], len(values), *values))


def body_of(node):
    """The opcode's code and the bytes after its header."""
    kind = node["op"]
    if kind == "formset":
        return ifr.FORM_SET, (node["guid"] + struct.pack("<HHB", node["title"], node["help"], len(node["classes"]))
                              + b"".join(node["classes"]))
    if kind == "defaultstore":
        return ifr.DEFAULTSTORE, struct.pack("<HH", node["name"], node["id"])
    if kind == "varstore":
        return ifr.VARSTORE, (node["guid"] + struct.pack("<HH", node["id"], node["size"]) + node["name"].encode("ascii")
                              + b"\0")
    if kind == "namevaluestore":
        return ifr.VARSTORE_NAME_VALUE, struct.pack("<H", node["id"]) + node["guid"]
    if kind == "efivarstore":
        return ifr.VARSTORE_EFI, (struct.pack("<H", node["id"]) + node["guid"]
                                  + struct.pack("<IH", node["attributes"], node["size"]) + node["name"].encode("ascii")
                                  + b"\0")
    if kind == "form":
        return ifr.FORM, struct.pack("<HH", node["id"], node["title"])
    if kind == "subtitle":
        return ifr.SUBTITLE, struct.pack("<HHB", node["prompt"], node["help"], node["flags"])
    if kind == "text":
        return ifr.TEXT, struct.pack("<HHH", node["prompt"], node["help"], node["text2"])
    if kind == "label":
        return ifr.GUID, ifr.EXTENSION_GUID + struct.pack("<BH", ifr.EXTEND_OP_LABEL, node["number"])
    if kind == "banner":
        return ifr.GUID, ifr.EXTENSION_GUID + struct.pack("<BHHB", ifr.EXTEND_OP_BANNER, node["title"], node["line"],
                                                          node["align"])
    if kind in ifr.CLASS_CODES:
        return ifr.GUID, ifr.EXTENSION_GUID + struct.pack("<BH", ifr.CLASS_CODES[kind], node["value"])
    if kind == "checkbox":
        return ifr.CHECKBOX, question_header(node) + bytes([node["flags"]])
    if kind in ("numeric", "oneof"):
        code = ifr.NUMERIC if kind == "numeric" else ifr.ONE_OF
        packing = "<" + INTEGER[node["width"]] * 3
        limits = (node["min"], node["max"], node["step"]) if kind == "numeric" else (0, 0, 0)
        return code, question_header(node) + bytes([node["flags"]]) + struct.pack(packing, *limits)
    if kind == "orderedlist":
        return ifr.ORDERED_LIST, question_header(node) + bytes([node["containers"], 0])
    if kind == "option":
        width = ifr.TYPE_WIDTH[node["type"]]
        return ifr.ONE_OF_OPTION, struct.pack("<HBB" + INTEGER[width], node["text"], node["flags"], node["type"],
                                              node["value"])
    if kind == "default":
        width = ifr.TYPE_WIDTH[node["type"]]
        return ifr.DEFAULT, struct.pack("<HB" + INTEGER[width], node["store"], node["type"], node["value"])
    if kind == "string":
        return ifr.STRING, question_header(node) + bytes([node["min"], node["max"], 0])
    if kind == "password":
        return ifr.PASSWORD, question_header(node) + struct.pack("<HH", node["min"], node["max"])
    if kind in ("date", "time"):
        return ifr.DATE if kind == "date" else ifr.TIME, question_header(node) + bytes([node["flags"]])
    if kind == "action":
        return ifr.ACTION, question_header(node) + struct.pack("<H", node["config"])
    if kind == "goto":
        extra = struct.pack("<H", node["question"]) if "question" in node else b""
        return ifr.REF, question_header(node) + struct.pack("<H", node["form"]) + extra
    if kind == "warningif":
        return ifr.WARNING_IF, struct.pack("<HB", node["warning"], node["timeout"])
    if kind in CONDITION_OPS:
        return CONDITION_OPS[kind], b""
    raise SourceError(f"no encoding for {kind}")


def encode(node):
    code, body = body_of(node)
    children = node.get("children")
    if children is None:
        return opcode(code, body)
    inner = expression(node["expression"]) if "expression" in node else b""
    inner += b"".join(encode(child) for child in children)
    return opcode(code, body, scope=True) + inner + opcode(ifr.END, b"")


def package(formset):
    opcodes = encode(formset)
    length = 4 + len(opcodes)
    if length >= 1 << 24:
        raise SourceError("the forms package is larger than a package can be")
    return struct.pack("<I", length | (ifr.EFI_HII_PACKAGE_FORMS << 24)) + opcodes


def package_array(formset):
    """A UINT32 total length, then the forms package: the layout of the
    string package arrays, which the HII add routine takes."""
    data = package(formset)
    return struct.pack("<I", 4 + len(data)) + data
