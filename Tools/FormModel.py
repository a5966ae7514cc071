"""Shared names of the forms compiler: IFR opcode numbers, flag words and the
storage types a varstore's fields may have. The writer and the decoder each
lay out the opcodes' bytes on their own, so one checks the other."""

# Opcodes.
FORM = 0x01
SUBTITLE = 0x02
TEXT = 0x03
ONE_OF = 0x05
CHECKBOX = 0x06
NUMERIC = 0x07
PASSWORD = 0x08
ONE_OF_OPTION = 0x09
SUPPRESS_IF = 0x0A
ACTION = 0x0C
FORM_SET = 0x0E
REF = 0x0F
EQ_ID_VAL = 0x12
EQ_ID_VAL_LIST = 0x14
AND = 0x15
OR = 0x16
NOT = 0x17
GRAY_OUT_IF = 0x19
DATE = 0x1A
TIME = 0x1B
STRING = 0x1C
DISABLE_IF = 0x1E
ORDERED_LIST = 0x23
VARSTORE = 0x24
VARSTORE_NAME_VALUE = 0x25
VARSTORE_EFI = 0x26
END = 0x29
TRUE = 0x46
FALSE = 0x47
DEFAULT = 0x5B
DEFAULTSTORE = 0x5C
GUID = 0x5F
WARNING_IF = 0x63

EFI_HII_PACKAGE_FORMS = 0x02
EXTENSION_GUID = bytes.fromhex("35170b0fa0879341b266538c38af48ce")  # {0f0b1735-87a0-4193-b266-538c38af48ce}
EXTEND_OP_LABEL = 0x00
EXTEND_OP_BANNER = 0x01
# The formset's class and subclass codes, which older setup front ends sort pages by.
EXTEND_OP_CLASS = 0x03
EXTEND_OP_SUBCLASS = 0x04
CLASS_CODES = {"class": EXTEND_OP_CLASS, "subclass": EXTEND_OP_SUBCLASS}
BANNER_ALIGNMENT = {"left": 0, "center": 1, "right": 2}

# Question flags as the source names them.
QUESTION_FLAGS = {"readonly": 0x01, "interactive": 0x04, "reset": 0x10, "reconnect": 0x40}

CHECKBOX_DEFAULT = 0x01
CHECKBOX_DEFAULT_MFG = 0x02
OPTION_DEFAULT = 0x10
OPTION_DEFAULT_MFG = 0x20
NUMERIC_DISPLAY = {"int": 0x00, "dec": 0x10, "hex": 0x20}

# Default stores every formset may declare, by name.
DEFAULT_STORES = {"standard": 0x0000, "manufacturing": 0x0001}

# Storage types of varstore fields: size in bytes.
FIELD_TYPES = {
    "UINT8": 1, "UINT16": 2, "UINT32": 4, "UINT64": 8, "BOOLEAN": 1, "CHAR16": 2,
    "EFI_HII_DATE": 4, "EFI_HII_TIME": 3,
}
INTEGER_TYPES = ("UINT8", "UINT16", "UINT32", "UINT64", "BOOLEAN")

# IFR value type of an integer of each width.
WIDTH_TYPE = {1: 0x00, 2: 0x01, 4: 0x02, 8: 0x03}
TYPE_WIDTH = {code: width for width, code in WIDTH_TYPE.items()}

# A question that keeps no value in a varstore.
NO_VARSTORE = 0
NO_OFFSET = 0xFFFF


class SourceError(Exception):
    pass
