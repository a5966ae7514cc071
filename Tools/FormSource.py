"""Reads a forms source (the format GenForms.py describes) into the model
the writer encodes and the decoder reproduces: nested dicts, one per
opcode, with every string name, field and question name resolved to its
number. Errors name the file and line."""

import re
import uuid

from FormModel import (BANNER_ALIGNMENT, CHECKBOX_DEFAULT, CHECKBOX_DEFAULT_MFG, DEFAULT_STORES, FIELD_TYPES, INTEGER_TYPES,
                       NO_OFFSET, NO_VARSTORE, NUMERIC_DISPLAY, OPTION_DEFAULT, OPTION_DEFAULT_MFG, QUESTION_FLAGS,
                       WIDTH_TYPE, SourceError)

FIELD = re.compile(r"^([A-Z][A-Z0-9_]*)\s+([A-Za-z_][A-Za-z0-9_]*)(?:\[(\w+)\])?\s*;$")
NAMED_VALUE = re.compile(r"^([A-Z][A-Z0-9_]*)\s+([A-Za-z_][A-Za-z0-9_]*)\s+(STR_\w+)\s*;$")
VARIABLE = re.compile(r"^([A-Za-z_]\w*)\.([A-Za-z_]\w*)(?:\[(\w+)\])?$")
NAME = re.compile(r"^[A-Za-z_]\w*$")
EXPRESSION_TOKEN = re.compile(r"\(|\)|==|[^\s()=]+")
CONDITIONS = ("suppressif", "grayoutif", "disableif")
MAX_NAME = 127 - 27  # the longest name a varstore opcode's 7-bit length still holds


def number(text, where, what, low=0, high=0xFFFF):
    try:
        value = int(text, 0)
    except ValueError:
        raise SourceError(f"{where}: {what} '{text}' is not a number") from None
    if not low <= value <= high:
        raise SourceError(f"{where}: {what} {value} is outside {low}..{high}")
    return value


def guid_bytes(text, where):
    try:
        return uuid.UUID(text).bytes_le
    except ValueError:
        raise SourceError(f"{where}: '{text}' is not a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)") from None


class Line:
    def __init__(self, where, keyword, rest):
        self.where, self.keyword, self.rest = where, keyword, rest
        self.positional, self.keys, self.used = [], {}, set()
        if keyword not in CONDITIONS:
            for token in rest.split():
                key, equals, value = token.partition("=")
                if not equals:
                    self.positional.append(token)
                elif key in self.keys:
                    raise SourceError(f"{where}: {key}= is given twice")
                else:
                    self.keys[key] = value

    def take(self, key, default=None):
        self.used.add(key)
        if key not in self.keys:
            if default is None:
                raise SourceError(f"{self.where}: {self.keyword} needs {key}=")
            return default
        return self.keys[key]

    def finish(self, positional=0):
        unknown = sorted(set(self.keys) - self.used)
        if unknown:
            raise SourceError(f"{self.where}: {self.keyword} takes no {unknown[0]}=")
        if len(self.positional) != positional:
            raise SourceError(f"{self.where}: {self.keyword} takes {positional} plain word(s), "
                              f"not {len(self.positional)}")


class Varstore:
    def __init__(self, name, store_id, where, name_value=False):
        self.name, self.id, self.where = name, store_id, where
        # name -> (type, offset, count or None); in a name/value varstore
        # the offset is the id of the string naming the value
        self.fields = {}
        self.size = 0
        self.name_value = name_value

    def add(self, type_name, name, count, where):
        if type_name not in FIELD_TYPES:
            raise SourceError(f"{where}: unknown field type {type_name} (one of {', '.join(FIELD_TYPES)})")
        if name in self.fields:
            raise SourceError(f"{where}: {self.name} has a field {name} already")
        elements = None if count is None else number(count, where, "element count", 1, 0xFFFF)
        self.fields[name] = (type_name, self.size, elements)
        self.size += FIELD_TYPES[type_name] * (elements or 1)


class Parser:
    def __init__(self, path, strings):
        self.path, self.strings = path, strings
        self.varstores, self.questions, self.forms = {}, {}, set()
        self.declared_stores = set()
        self.class_codes = set()
        self.pending_refs, self.gotos = [], []
        self.question_vars, self.shared_vars = {}, set()  # Store.Field -> question id; fields two questions keep

    # -- lines and values --------------------------------------------------

    def read(self):
        lines = []
        with open(self.path, encoding="utf-8") as handle:
            for index, raw in enumerate(handle, 1):
                text = raw.split("#", 1)[0].strip()
                if text:
                    keyword, _, rest = text.partition(" ")
                    lines.append((f"{self.path}:{index}", keyword, rest.strip()))
        return lines

    def string(self, name, where):
        if name not in self.strings:
            raise SourceError(f"{where}: unknown string {name} (the module's .strings files do not name it)")
        return self.strings[name]

    def flags(self, line):
        value = 0
        for flag in filter(None, line.take("flags", "").split(",")):
            if flag not in QUESTION_FLAGS:
                raise SourceError(f"{line.where}: unknown flag {flag} (one of {', '.join(QUESTION_FLAGS)})")
            value |= QUESTION_FLAGS[flag]
        return value

    def variable(self, text, where):
        """(varstore, offset, field type, element count) of Store.Field or
        Store.Field[index]."""
        match = VARIABLE.match(text)
        if not match:
            raise SourceError(f"{where}: '{text}' is not Store.Field or Store.Field[index]")
        store_name, field, index = match.groups()
        store = self.varstores.get(store_name)
        if store is None:
            raise SourceError(f"{where}: unknown varstore {store_name}")
        if field not in store.fields:
            raise SourceError(f"{where}: {store_name} has no field {field}")
        type_name, offset, count = store.fields[field]
        if index is None:
            return store, offset, type_name, count
        position = number(index, where, "index", 0, 0xFFFF)
        if count is None or position >= count:
            raise SourceError(f"{where}: {text} lies past the end of {field} "
                              f"({count or 1} element{'s' if (count or 1) != 1 else ''})")
        return store, offset + position * FIELD_TYPES[type_name], type_name, None

    def question(self, line, node, var_needed=True):
        qid = number(line.take("id"), line.where, "question id", 1)
        if qid in self.questions:
            raise SourceError(f"{line.where}: question id {qid} is used twice (first at {self.questions[qid]})")
        self.questions[qid] = line.where
        node.update(prompt=self.string(line.take("prompt"), line.where),
                    help=self.string(line.take("help"), line.where), qid=qid)
        storage = None
        if var_needed:
            text = line.take("var")
            store, offset, type_name, count = self.variable(text, line.where)
            node.update(varstore=store.id, offset=offset)
            if text in self.question_vars:
                self.shared_vars.add(text)
            self.question_vars.setdefault(text, qid)
            storage = (type_name, count, text)
        else:
            node.update(varstore=NO_VARSTORE, offset=NO_OFFSET)
        node["qflags"] = self.flags(line)
        return storage

    @staticmethod
    def width_of(storage, where, what, arrays=False):
        type_name, count, text = storage
        if type_name not in INTEGER_TYPES or (count is not None) != arrays:
            shape = "an array of integers" if arrays else "an integer"
            raise SourceError(f"{where}: {what} needs {shape}, but {text} is "
                              f"{type_name}{f'[{count}]' if count else ''}")
        return FIELD_TYPES[type_name]

    @staticmethod
    def fitting(text, width, where, what):
        return number(text, where, what, 0, (1 << (8 * width)) - 1)

    def default_store(self, name, where):
        if name not in self.declared_stores:
            raise SourceError(f"{where}: a {name} default needs 'defaultstore {name}' in the formset")
        return DEFAULT_STORES[name]

    # -- blocks ------------------------------------------------------------

    def parse(self):
        lines = self.read()
        if not lines or lines[0][1] != "formset":
            raise SourceError(f"{self.path}: the source must start with formset")
        position, formset = self.statement(lines, 0, "top")
        if position != len(lines):
            raise SourceError(f"{lines[position][0]}: nothing may follow the formset's end")
        for node, key, text, where in self.pending_refs:
            if text not in self.question_vars:
                raise SourceError(f"{where}: no question keeps its value in {text}")
            if text in self.shared_vars:
                raise SourceError(f"{where}: several questions keep their value in {text}; the condition cannot "
                                  "tell which it means")
            node[key] = self.question_vars[text]
        for target, where in self.gotos:
            if target not in self.forms:
                raise SourceError(f"{where}: goto form {target}, which the formset does not have")
        return formset

    def block(self, lines, position, context, opener):
        """Children up to the matching end; returns (position after end,
        children)."""
        children = []
        while position < len(lines):
            if lines[position][1] == "end":
                if lines[position][2]:
                    raise SourceError(f"{lines[position][0]}: end takes nothing after it")
                return position + 1, children
            position, child = self.statement(lines, position, context)
            if child is not None:
                children.append(child)
        raise SourceError(f"{opener}: this block has no end")

    ALLOWED = {
        "top": {"formset"},
        "formset": {"class", "subclass", "defaultstore", "varstore", "efivarstore", "namevaluestore", "form"},
        "form": {"subtitle", "text", "label", "banner", "checkbox", "oneof", "numeric", "string", "password", "date", "time",
                 "orderedlist", "action", "goto", *CONDITIONS},
        "options": {"option"},
    }

    def statement(self, lines, position, context):
        where, keyword, rest = lines[position]
        if keyword not in self.ALLOWED[context]:
            inside = "the top" if context == "top" else f"a {context}"
            raise SourceError(f"{where}: {keyword} cannot stand in {inside}")
        line = Line(where, keyword, rest)
        handler = getattr(self, "on_" + keyword)
        return handler(line, lines, position + 1)

    def on_formset(self, line, lines, position):
        classes = [guid_bytes(text, line.where) for text in filter(None, line.take("class", "").split(","))]
        if len(classes) > 3:
            raise SourceError(f"{line.where}: a formset has at most 3 class GUIDs")
        node = {"op": "formset", "guid": guid_bytes(line.take("guid"), line.where),
                "title": self.string(line.take("title"), line.where),
                "help": self.string(line.take("help"), line.where), "classes": classes}
        line.finish()
        position, node["children"] = self.block(lines, position, "formset", line.where)
        return position, node

    def on_class(self, line, lines, position):
        line.finish(1)
        if line.keyword in self.class_codes:
            raise SourceError(f"{line.where}: a formset has one {line.keyword}")
        self.class_codes.add(line.keyword)
        return position, {"op": line.keyword, "value": number(line.positional[0], line.where, line.keyword)}

    def on_subclass(self, line, lines, position):
        return self.on_class(line, lines, position)

    def on_defaultstore(self, line, lines, position):
        prompt = self.string(line.take("prompt"), line.where)
        line.finish(1)
        name = line.positional[0]
        if name not in DEFAULT_STORES:
            raise SourceError(f"{line.where}: default store {name} is neither of {', '.join(DEFAULT_STORES)}")
        if name in self.declared_stores:
            raise SourceError(f"{line.where}: default store {name} is declared twice")
        self.declared_stores.add(name)
        return position, {"op": "defaultstore", "id": DEFAULT_STORES[name], "name": prompt}

    def on_varstore(self, line, lines, position, efi=False):
        name = line.positional[0] if len(line.positional) == 1 else None
        if name is None or not NAME.match(name) or len(name) > MAX_NAME:
            raise SourceError(f"{line.where}: {line.keyword} needs one name (a C identifier of at most {MAX_NAME})")
        store_id = number(line.take("id"), line.where, "varstore id", 1)
        if any(other.id == store_id for other in self.varstores.values()):
            raise SourceError(f"{line.where}: varstore id {store_id} is used twice")
        if name in self.varstores:
            raise SourceError(f"{line.where}: varstore {name} is declared twice")
        node = {"op": "efivarstore" if efi else "varstore", "id": store_id, "name": name,
                "guid": guid_bytes(line.take("guid"), line.where)}
        if efi:
            node["attributes"] = number(line.take("attributes"), line.where, "attributes", 0, 0xFFFFFFFF)
        declared = line.keys.get("size")
        line.take("size", "")
        line.finish(1)
        store = Varstore(name, store_id, line.where)
        while position < len(lines) and lines[position][1] != "end":
            where, keyword, rest = lines[position]
            field = FIELD.match(f"{keyword} {rest}")
            if not field:
                raise SourceError(f"{where}: expected a field 'TYPE Name;' or 'TYPE Name[count];'")
            store.add(*field.groups(), where)
            position += 1
        if position == len(lines):
            raise SourceError(f"{line.where}: this block has no end")
        if not store.fields:
            raise SourceError(f"{line.where}: varstore {name} has no fields")
        if declared is not None:
            size = number(declared, line.where, "size", 1)
            if store.size > size:
                raise SourceError(f"{line.where}: the fields of {name} end at byte {store.size}, "
                                  f"past its size {size}")
        elif store.size > 0xFFFF:
            raise SourceError(f"{line.where}: the fields of {name} end at byte {store.size}, past 65535")
        node["size"] = size if declared is not None else store.size
        self.varstores[name] = store
        return position + 1, node

    def on_efivarstore(self, line, lines, position):
        return self.on_varstore(line, lines, position, efi=True)

    def on_namevaluestore(self, line, lines, position):
        name = line.positional[0] if len(line.positional) == 1 else None
        if name is None or not NAME.match(name):
            raise SourceError(f"{line.where}: namevaluestore needs one name (a C identifier)")
        store_id = number(line.take("id"), line.where, "varstore id", 1)
        if any(other.id == store_id for other in self.varstores.values()):
            raise SourceError(f"{line.where}: varstore id {store_id} is used twice")
        if name in self.varstores:
            raise SourceError(f"{line.where}: varstore {name} is declared twice")
        node = {"op": "namevaluestore", "id": store_id, "guid": guid_bytes(line.take("guid"), line.where)}
        line.finish(1)
        store = Varstore(name, store_id, line.where, name_value=True)
        while position < len(lines) and lines[position][1] != "end":
            where, keyword, rest = lines[position]
            value = NAMED_VALUE.match(f"{keyword} {rest}")
            if not value:
                raise SourceError(f"{where}: expected a value 'TYPE Name STR_NAME;'")
            type_name, field, string = value.groups()
            if type_name not in INTEGER_TYPES:
                raise SourceError(f"{where}: a name/value varstore holds integers ({', '.join(INTEGER_TYPES)})")
            if field in store.fields:
                raise SourceError(f"{where}: {name} has a value {field} already")
            store.fields[field] = (type_name, self.string(string, where), None)
            position += 1
        if position == len(lines):
            raise SourceError(f"{line.where}: this block has no end")
        if not store.fields:
            raise SourceError(f"{line.where}: varstore {name} has no values")
        self.varstores[name] = store
        return position + 1, node

    def on_form(self, line, lines, position):
        if len(line.positional) != 1:
            raise SourceError(f"{line.where}: form needs its id")
        form_id = number(line.positional[0], line.where, "form id", 1)
        if form_id in self.forms:
            raise SourceError(f"{line.where}: form {form_id} is declared twice")
        self.forms.add(form_id)
        node = {"op": "form", "id": form_id, "title": self.string(line.take("title"), line.where)}
        line.finish(1)
        position, node["children"] = self.block(lines, position, "form", line.where)
        return position, node

    def on_subtitle(self, line, lines, position):
        flags = line.take("flags", "")
        if flags not in ("", "horizontal"):
            raise SourceError(f"{line.where}: a subtitle's only flag is horizontal")
        node = {"op": "subtitle", "prompt": self.string(line.take("prompt"), line.where),
                "help": self.string(line.take("help"), line.where) if "help" in line.keys else 0,
                "flags": 1 if flags else 0}
        line.finish()
        return position, node

    def on_text(self, line, lines, position):
        node = {"op": "text", "prompt": self.string(line.take("prompt"), line.where),
                "help": self.string(line.take("help"), line.where),
                "text2": self.string(line.take("text2"), line.where) if "text2" in line.keys else 0}
        line.finish()
        return position, node

    def on_label(self, line, lines, position):
        line.finish(1)
        return position, {"op": "label", "number": number(line.positional[0], line.where, "label")}

    def on_banner(self, line, lines, position):
        align = line.take("align")
        if align not in BANNER_ALIGNMENT:
            raise SourceError(f"{line.where}: a banner's align is one of {', '.join(BANNER_ALIGNMENT)}")
        node = {"op": "banner", "title": self.string(line.take("title"), line.where),
                "line": number(line.take("line"), line.where, "banner line"), "align": BANNER_ALIGNMENT[align]}
        line.finish()
        return position, node

    def defaults(self, line, width, node):
        children = []
        for key, store in (("default", "standard"), ("mfgdefault", "manufacturing")):
            if key in line.keys:
                children.append({"op": "default", "store": self.default_store(store, line.where),
                                 "type": WIDTH_TYPE[width],
                                 "value": self.fitting(line.take(key), width, line.where, key)})
        if children:
            node["children"] = children

    def warning(self, line, node):
        """warnif=N warning=STR [timeout=S]: a warning-if shown when the
        question's value becomes N, for S seconds (0: until ENTER)."""
        if "warnif" not in line.keys:
            return
        check = {"op": "warningif", "warning": self.string(line.take("warning"), line.where),
                 "timeout": number(line.take("timeout", "0"), line.where, "timeout", 0, 0xFF),
                 "expression": {"op": "ideqval", "question": node["qid"],
                                "value": number(line.take("warnif"), line.where, "warnif")},
                 "children": []}
        node.setdefault("children", []).append(check)

    def on_checkbox(self, line, lines, position):
        node = {"op": "checkbox"}
        storage = self.question(line, node)
        if self.width_of(storage, line.where, "a checkbox") != 1:
            raise SourceError(f"{line.where}: a checkbox needs a 1-byte field, but {storage[2]} is {storage[0]}")
        flags = 0
        for key, store, flag in (("default", "standard", CHECKBOX_DEFAULT),
                                 ("mfgdefault", "manufacturing", CHECKBOX_DEFAULT_MFG)):
            if key in line.keys:
                self.default_store(store, line.where)
                if number(line.take(key), line.where, key, 0, 1):
                    flags |= flag
        node["flags"] = flags
        self.warning(line, node)
        line.finish()
        return position, node

    def on_numeric(self, line, lines, position):
        node = {"op": "numeric"}
        storage = self.question(line, node)
        width = self.width_of(storage, line.where, "a numeric")
        if "size" in line.keys:
            size = number(line.take("size"), line.where, "size", 1, 8)
            if size != width:
                raise SourceError(f"{line.where}: size={size} but {storage[2]} is {storage[0]} ({width} byte"
                                  f"{'s' if width != 1 else ''})")
        display = line.take("display", "dec")
        if display not in NUMERIC_DISPLAY:
            raise SourceError(f"{line.where}: display is one of {', '.join(NUMERIC_DISPLAY)}")
        node["flags"] = NUMERIC_DISPLAY[display] | WIDTH_TYPE[width]
        node["width"] = width
        for key in ("min", "max", "step"):
            node[key] = self.fitting(line.take(key, "0"), width, line.where, key)
        if node["min"] > node["max"]:
            raise SourceError(f"{line.where}: min {node['min']} is above max {node['max']}")
        self.defaults(line, width, node)
        self.warning(line, node)
        line.finish()
        return position, node

    def options(self, line, lines, position, width, node):
        position, options = self.block(lines, position, "options", line.where)
        if not options:
            raise SourceError(f"{line.where}: {line.keyword} has no options")
        for option in options:
            option["type"] = WIDTH_TYPE[width]
            option["value"] = self.fitting(option.pop("text_value"), width, option.pop("where"), "option value")
        node["children"] = options + node.get("children", [])
        return position

    def on_option(self, line, lines, position):
        flags = 0
        for flag in filter(None, line.take("flags", "").split(",")):
            store = {"default": "standard", "mfgdefault": "manufacturing"}.get(flag)
            if store is None:
                raise SourceError(f"{line.where}: an option's flags are default and mfgdefault")
            self.default_store(store, line.where)
            flags |= OPTION_DEFAULT if flag == "default" else OPTION_DEFAULT_MFG
        node = {"op": "option", "text": self.string(line.take("text"), line.where), "flags": flags,
                "text_value": line.take("value"), "where": line.where}
        line.finish()
        return position, node

    def on_oneof(self, line, lines, position):
        node = {"op": "oneof"}
        storage = self.question(line, node)
        width = self.width_of(storage, line.where, "a one-of")
        node["flags"] = WIDTH_TYPE[width]
        node["width"] = width
        self.warning(line, node)
        line.finish()
        position = self.options(line, lines, position, width, node)
        return position, node

    def on_orderedlist(self, line, lines, position):
        node = {"op": "orderedlist"}
        storage = self.question(line, node)
        width = self.width_of(storage, line.where, "an ordered list", arrays=True)
        node["containers"] = storage[1]
        if storage[1] > 0xFF:
            raise SourceError(f"{line.where}: an ordered list holds at most 255 elements, "
                              f"{storage[2]} has {storage[1]}")
        line.finish()
        position = self.options(line, lines, position, width, node)
        return position, node

    def text_entry(self, line, position, op):
        node = {"op": op}
        type_name, count, text = self.question(line, node)
        high = 0xFF if op == "string" else 0xFFFF
        node["min"] = number(line.take("minsize"), line.where, "minsize", 0, high)
        node["max"] = number(line.take("maxsize"), line.where, "maxsize", 1, high)
        if node["min"] > node["max"]:
            raise SourceError(f"{line.where}: minsize {node['min']} is above maxsize {node['max']}")
        if type_name != "CHAR16" or (count or 1) != node["max"]:
            raise SourceError(f"{line.where}: a {op} of maxsize {node['max']} needs CHAR16[{node['max']}], "
                              f"but {text} is {type_name}{f'[{count}]' if count else ''}")
        line.finish()
        return position, node

    def on_string(self, line, lines, position):
        return self.text_entry(line, position, "string")

    def on_password(self, line, lines, position):
        return self.text_entry(line, position, "password")

    def moment(self, line, position, op, type_name):
        node = {"op": op}
        storage = self.question(line, node)
        if storage[0] != type_name or storage[1] is not None:
            raise SourceError(f"{line.where}: a {op} needs an {type_name} field, but {storage[2]} is {storage[0]}")
        node["flags"] = 0
        line.finish()
        return position, node

    def on_date(self, line, lines, position):
        return self.moment(line, position, "date", "EFI_HII_DATE")

    def on_time(self, line, lines, position):
        return self.moment(line, position, "time", "EFI_HII_TIME")

    def on_action(self, line, lines, position):
        node = {"op": "action"}
        self.question(line, node, var_needed=False)
        node["config"] = self.string(line.take("config"), line.where)
        line.finish()
        return position, node

    def on_goto(self, line, lines, position):
        node = {"op": "goto"}
        self.question(line, node, var_needed=False)
        node["form"] = number(line.take("form"), line.where, "form id", 1)
        self.gotos.append((node["form"], line.where))
        if "question" in line.keys:
            node["question"] = number(line.take("question"), line.where, "question id", 1)
        line.finish()
        return position, node

    def on_condition(self, line, lines, position):
        tokens = EXPRESSION_TOKEN.findall(line.rest)
        if not tokens:
            raise SourceError(f"{line.where}: {line.keyword} needs an expression")
        expression, used = self.expression(tokens, 0, line.where)
        if used != len(tokens):
            raise SourceError(f"{line.where}: unexpected '{tokens[used]}' in the expression")
        node = {"op": line.keyword, "expression": expression}
        position, node["children"] = self.block(lines, position, "form", line.where)
        return position, node

    on_suppressif = on_grayoutif = on_disableif = on_condition

    # -- expressions: or < and < not < primary ------------------------------

    def expression(self, tokens, at, where):
        left, at = self.conjunction(tokens, at, where)
        while at < len(tokens) and tokens[at] == "or":
            right, at = self.conjunction(tokens, at + 1, where)
            left = {"op": "or", "left": left, "right": right}
        return left, at

    def conjunction(self, tokens, at, where):
        left, at = self.unary(tokens, at, where)
        while at < len(tokens) and tokens[at] == "and":
            right, at = self.unary(tokens, at + 1, where)
            left = {"op": "and", "left": left, "right": right}
        return left, at

    def unary(self, tokens, at, where):
        if at >= len(tokens):
            raise SourceError(f"{where}: the expression ends too early")
        token = tokens[at]
        if token == "not":
            operand, at = self.unary(tokens, at + 1, where)
            return {"op": "not", "operand": operand}, at
        if token in ("true", "false"):
            return {"op": token}, at + 1
        if token == "(":
            inner, at = self.expression(tokens, at + 1, where)
            if at >= len(tokens) or tokens[at] != ")":
                raise SourceError(f"{where}: a '(' has no ')'")
            return inner, at + 1
        if token in ("ideqval", "ideqvallist"):
            if at + 3 > len(tokens) or tokens[at + 2] != "==":
                raise SourceError(f"{where}: expected {token} Store.Field == value")
            node = {"op": token}
            self.pending_refs.append((node, "question", tokens[at + 1], where))
            at += 3
            values = []
            while at < len(tokens) and tokens[at] not in ("and", "or", ")"):
                values.append(number(tokens[at], where, "value"))
                at += 1
                if token == "ideqval":
                    break
            if not values:
                raise SourceError(f"{where}: {token} has no value")
            if token == "ideqval":
                node["value"] = values[0]
            else:
                node["values"] = values
            return node, at
        raise SourceError(f"{where}: unexpected '{token}' in the expression")


def parse(path, strings):
    """The formset's model and its varstores (whose field layouts the IFR
    does not carry), in source order."""
    parser = Parser(path, strings)
    formset = parser.parse()
    return formset, list(parser.varstores.values())
