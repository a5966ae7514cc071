#!/usr/bin/env python3
"""Tests of the forms compiler (Tools/GenForms.py): the errors a source can
make, each with its file, line and cause, and the check that compares the
written package with the source."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "..", "Tools")
sys.path.insert(0, TOOLS)

from FormModel import SourceError  # noqa: E402
from FormSource import parse  # noqa: E402
from FormWriter import package_array  # noqa: E402
from GenForms import check, compile_forms  # noqa: E402

STRINGS = {"STR_T": 1, "STR_H": 2, "STR_A": 3, "STR_B": 4}

# A small formset; each error case replaces one of its lines.
BASE = """formset guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c47 title=STR_T help=STR_H
  defaultstore standard prompt=STR_A
  varstore Config guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c48 id=1
    UINT8 Enable;
    UINT16 Count;
    UINT8 List[2];
    CHAR16 Name[4];
  end
  form 1 title=STR_T
    checkbox id=1 var=Config.Enable prompt=STR_A help=STR_H
    numeric id=2 var=Config.Count prompt=STR_A help=STR_H min=0 max=9 step=1
  end
end
"""
CHECKBOX = "    checkbox id=1 var=Config.Enable prompt=STR_A help=STR_H\n"
NUMERIC = "    numeric id=2 var=Config.Count prompt=STR_A help=STR_H min=0 max=9 step=1\n"


def source_file(text):
    handle = tempfile.NamedTemporaryFile("w", suffix=".forms", delete=False, encoding="utf-8")
    with handle:
        handle.write(text)
    return handle.name


def model_of(text):
    path = source_file(text)
    try:
        return parse(path, STRINGS)
    finally:
        os.unlink(path)


class Errors(unittest.TestCase):
    def test_each_fault_is_named_at_its_line(self):
        cases = [
            ("unknown string", CHECKBOX, CHECKBOX.replace("prompt=STR_A", "prompt=STR_MISSING"), 10,
             "unknown string STR_MISSING"),
            ("duplicate question id", NUMERIC, NUMERIC.replace("id=2", "id=1"), 11,
             "question id 1 is used twice (first at"),
            ("index past the field", NUMERIC,
             "    numeric id=2 var=Config.List[2] prompt=STR_A help=STR_H min=0 max=9\n", 11,
             "Config.List[2] lies past the end of List (2 elements)"),
            ("fields past the declared size", "  varstore Config guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c48 id=1\n",
             "  varstore Config guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c48 id=1 size=8\n", 3,
             "the fields of Config end at byte 13, past its size 8"),
            ("width against the field", NUMERIC, NUMERIC.replace("step=1", "step=1 size=1"), 11,
             "size=1 but Config.Count is UINT16 (2 bytes)"),
            ("value wider than the field", CHECKBOX,
             "    numeric id=3 var=Config.Enable prompt=STR_A help=STR_H min=0 max=256\n", 10,
             "max 256 is outside 0..255"),
            ("checkbox on a wide field", CHECKBOX, CHECKBOX.replace("Config.Enable", "Config.Count"), 10,
             "a checkbox needs a 1-byte field, but Config.Count is UINT16"),
            ("string against its buffer", CHECKBOX,
             "    string id=3 var=Config.Name prompt=STR_A help=STR_H minsize=1 maxsize=5\n", 10,
             "a string of maxsize 5 needs CHAR16[5], but Config.Name is CHAR16[4]"),
            ("unknown field", CHECKBOX, CHECKBOX.replace("Config.Enable", "Config.Missing"), 10,
             "Config has no field Missing"),
            ("unknown key", CHECKBOX, CHECKBOX.replace("help=STR_H", "help=STR_H colour=1"), 10,
             "checkbox takes no colour="),
            ("default without its store", CHECKBOX, CHECKBOX.replace("STR_H", "STR_H mfgdefault=1"), 10,
             "a manufacturing default needs 'defaultstore manufacturing'"),
            ("condition on no question", CHECKBOX, "    suppressif ideqval Config.List == 1\n" + CHECKBOX + "    end\n",
             10, "no question keeps its value in Config.List"),
            ("condition on a field two questions keep", CHECKBOX,
             CHECKBOX + "    checkbox id=3 var=Config.Enable prompt=STR_A help=STR_H\n"
             "    suppressif ideqval Config.Enable == 1\n    end\n", 12,
             "several questions keep their value in Config.Enable"),
            ("unbalanced expression", CHECKBOX, "    grayoutif (true or false\n" + CHECKBOX + "    end\n", 10,
             "a '(' has no ')'"),
            ("goto to no form", CHECKBOX, "    goto id=3 form=7 prompt=STR_A help=STR_H\n", 10,
             "goto form 7, which the formset does not have"),
            ("statement out of place", CHECKBOX, "    varstore Other guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c49 id=2\n",
             10, "varstore cannot stand in a form"),
            ("banner alignment", CHECKBOX, "    banner title=STR_A line=1 align=middle\n", 10,
             "a banner's align is one of left, center, right"),
            ("class given twice", "  defaultstore standard prompt=STR_A\n",
             "  class 4\n  class 5\n  defaultstore standard prompt=STR_A\n", 3, "a formset has one class"),
            ("subclass wider than its code", "  defaultstore standard prompt=STR_A\n",
             "  subclass 65536\n  defaultstore standard prompt=STR_A\n", 2, "subclass 65536 is outside 0..65535"),
            ("class inside a form", CHECKBOX, "    class 4\n", 10, "class cannot stand in a form"),
            ("block without end", "  end\nend\n", "end\n", 1, "this block has no end"),
            ("name/value value that is no integer", "    CHAR16 Name[4];\n  end\n",
             "    CHAR16 Name[4];\n  end\n  namevaluestore Tuning guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c4a id=2\n"
             "    EFI_HII_DATE Day STR_A;\n  end\n", 10, "a name/value varstore holds integers"),
            ("name/value value without its name", "    CHAR16 Name[4];\n  end\n",
             "    CHAR16 Name[4];\n  end\n  namevaluestore Tuning guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c4a id=2\n"
             "    UINT8 Speed;\n  end\n", 10, "expected a value 'TYPE Name STR_NAME;'"),
            ("name/value name that is no string", "    CHAR16 Name[4];\n  end\n",
             "    CHAR16 Name[4];\n  end\n  namevaluestore Tuning guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c4a id=2\n"
             "    UINT8 Speed STR_MISSING;\n  end\n", 10, "unknown string STR_MISSING"),
            ("warning without its text", NUMERIC, NUMERIC.replace("step=1", "step=1 warnif=9"), 11,
             "numeric needs warning="),
        ]
        for name, old, new, line, message in cases:
            with self.subTest(name):
                self.assertIn(old, BASE)
                path = source_file(BASE.replace(old, new, 1))
                try:
                    with self.assertRaises(SourceError) as caught:
                        parse(path, STRINGS)
                finally:
                    os.unlink(path)
                self.assertIn(f"{path}:{line}: ", str(caught.exception))
                self.assertIn(message, str(caught.exception))

    def test_name_value_questions_name_their_values_and_warnings_check_their_own_value(self):
        formset, stores = model_of(BASE.replace(
            "    CHAR16 Name[4];\n  end\n",
            "    CHAR16 Name[4];\n  end\n  namevaluestore Tuning guid=4b7e2f10-93a6-4c5d-8e21-0f3a6d9b5c4a id=2\n"
            "    UINT16 Speed STR_B;\n  end\n").replace(
            NUMERIC, "    numeric id=2 var=Tuning.Speed prompt=STR_A help=STR_H min=0 max=9 step=1 warnif=7 "
            "warning=STR_B timeout=4\n"))
        self.assertEqual(formset["children"][2], {"op": "namevaluestore", "id": 2,
                                                  "guid": bytes.fromhex("102f7e4ba6935d4c8e210f3a6d9b5c4a")})
        numeric = formset["children"][3]["children"][1]
        self.assertEqual((numeric["varstore"], numeric["offset"]), (2, STRINGS["STR_B"]))
        self.assertEqual(numeric["children"], [{"op": "warningif", "warning": STRINGS["STR_B"], "timeout": 4,
                                                "expression": {"op": "ideqval", "question": 2, "value": 7},
                                                "children": []}])
        self.assertEqual([store.name_value for store in stores], [False, True])
        check(formset, package_array(formset))  # the decoder reads both back as written

    def test_the_command_reports_the_fault_and_fails(self):
        path = source_file(BASE.replace("prompt=STR_A", "prompt=STR_NONE", 1))
        with tempfile.TemporaryDirectory() as out:
            strings = os.path.join(out, "Test.strings")
            with open(strings, "w", encoding="utf-8") as handle:
                handle.write("[en-US]\n" + "".join(f'{name} {number} "x"\n' for name, number in STRINGS.items()))
            result = subprocess.run(
                [sys.executable, os.path.join(TOOLS, "GenForms.py"), "--name", "Test", "--strings", strings,
                 "--header", os.path.join(out, "T.h"), "--source", os.path.join(out, "T.cpp"), path],
                capture_output=True, text=True)
            written = os.listdir(out)
        os.unlink(path)
        self.assertEqual(result.returncode, 1)
        self.assertIn("GenForms: ", result.stderr)
        self.assertIn("unknown string STR_NONE", result.stderr)
        self.assertEqual(written, ["Test.strings"], "nothing is written for a faulty source")


class Check(unittest.TestCase):
    def fixture(self):
        return compile_forms(os.path.join(HERE, "FormsFixture.forms"), [os.path.join(HERE, "FormsFixture.strings")])

    def test_the_fixture_decodes_to_its_model(self):
        formset, _, data = self.fixture()
        check(formset, data)
        self.assertEqual(struct.unpack_from("<I", data)[0], len(data))

    def test_a_package_that_differs_from_the_source_fails(self):
        formset, _, data = self.fixture()
        question = data.index(bytes([0x06, 14]))  # the first checkbox opcode
        cases = [
            ("a question id", question + 6, "qid", "differs from the source"),
            ("a flag", question + 12, "qflags", "differs from the source"),
            ("an opcode length", question + 1, None, "does not decode"),
            ("the package type", 7, None, "does not decode"),
        ]
        for name, offset, key, message in cases:
            with self.subTest(name):
                changed = bytearray(data)
                changed[offset] ^= 0x01
                with self.assertRaises(SourceError) as caught:
                    check(formset, bytes(changed))
                self.assertIn(message, str(caught.exception))
                if key:
                    self.assertIn(f".{key} is ", str(caught.exception))

    def test_banner_lines_keep_title_line_and_alignment(self):
        banners = "".join(f"    banner title={title} line={line} align={align}\n"
                          for title, line, align in (("STR_A", 1, "left"), ("STR_B", 2, "center"), ("STR_H", 3, "right")))
        formset, _ = model_of(BASE.replace(CHECKBOX, banners + CHECKBOX))
        data = package_array(formset)
        check(formset, data)
        extension = bytes.fromhex("35170b0fa0879341b266538c38af48ce") + b"\x01"
        found = []
        at = data.find(extension)
        while at >= 0:
            self.assertEqual(data[at - 2:at], bytes([0x5F, 24]), "a banner is a 24-byte GUID opcode")
            found.append(struct.unpack_from("<HHB", data, at + 17))
            at = data.find(extension, at + 1)
        self.assertEqual(found, [(3, 1, 0), (4, 2, 1), (2, 3, 2)])

    def test_class_and_subclass_are_extension_opcodes_of_the_formset(self):
        source = BASE.replace("  defaultstore", "  class 4\n  subclass 0x103\n  defaultstore", 1)
        formset, _ = model_of(source)
        data = package_array(formset)
        check(formset, data)
        codes = []
        for code in (3, 4):
            at = data.find(bytes.fromhex("35170b0fa0879341b266538c38af48ce") + bytes([code]))
            self.assertGreater(at, 0)
            self.assertEqual(data[at - 2:at], bytes([0x5F, 21]), "a class code is a 21-byte GUID opcode")
            codes.append((at, struct.unpack_from("<H", data, at + 17)[0]))
        self.assertEqual([value for _, value in codes], [4, 0x103])
        self.assertEqual(data[8], 0x0E, "the package opens with the formset, whose scope holds the codes")
        self.assertLess(codes[0][0], codes[1][0])
        changed = bytearray(data)
        changed[codes[1][0] + 17] ^= 0x01
        with self.assertRaises(SourceError) as caught:
            check(formset, bytes(changed))
        self.assertIn("subclass].value is 259 in the source, 258 in the package", str(caught.exception))

    def test_a_model_the_writer_loses_fails(self):
        formset, _ = model_of(BASE)
        data = package_array(formset)
        formset["children"][-1]["children"][0]["qflags"] = 0x04
        with self.assertRaises(SourceError) as caught:
            check(formset, data)
        self.assertIn("formset.children[2:form].children[0:checkbox].qflags is 4 in the source, 0 in the package",
                      str(caught.exception))


if __name__ == "__main__":
    unittest.main()
