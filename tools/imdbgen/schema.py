"""Reads the table schema files of src/imdb/schema/ (format: src/imdb/schema/README.md)."""

import dataclasses
import pathlib

KINDS = ("text", "guid", "json", "interned", "bigtext", "int", "bool")
INDEX_FORMS = ("exact", "lower", "int", "inttext", "mfi")


class SchemaError(Exception):
    pass


@dataclasses.dataclass
class Column:
    name: str
    kind: str
    default: str | None = None
    insert: str = "default"  # default | always | never
    update: bool = True
    reread: bool = False
    is_key: bool = False
    # An int column whose SQL NULL (and "null" in a change record) reads as this value.
    null: int | None = None


@dataclasses.dataclass
class Index:
    name: str
    form: str
    columns: list
    # Interned fields of the lookup are passed as the dictionary pointer the caller holds.
    pointer_args: bool = False


@dataclasses.dataclass
class Table:
    name: str
    path: pathlib.Path
    schema_id: int = 0
    registry: int = -1
    notify: bool = False
    mirror: bool = True
    load_group: int = 0
    select: str | None = None
    columns: list = dataclasses.field(default_factory=list)
    indexes: list = dataclasses.field(default_factory=list)
    default_row: str | None = None
    # The size the table counts for its own object, where the table's description fixes it.
    object_size: int | None = None

    @property
    def key(self):
        return self.columns[0]

    @property
    def upper(self):
        return self.name.upper()

    def column(self, name):
        for col in self.columns:
            if col.name == name:
                return col
        raise SchemaError(f"{self.path}: no column {name}")


def _column(words, path, is_key):
    if len(words) < 2 or words[1] not in KINDS:
        raise SchemaError(f"{path}: bad column line: {' '.join(words)}")
    col = Column(name=words[0], kind=words[1], is_key=is_key)
    for option in words[2:]:
        key, _, value = option.partition("=")
        if key == "default":
            col.default = value
        elif key == "insert" and value in ("always", "never", "default"):
            col.insert = value
        elif key == "update" and value == "no":
            col.update = False
        elif key == "reread":
            col.reread = True
        elif key == "null" and words[1] == "int":
            col.null = int(value)
        else:
            raise SchemaError(f"{path}: unknown column option {option}")
    if is_key:
        col.update = False
    return col


def parse(path):
    path = pathlib.Path(path)
    table = None
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        words = rest.split()
        if word == "table":
            table = Table(name=rest, path=path)
            continue
        if table is None:
            raise SchemaError(f"{path}:{number}: 'table' must come first")
        if word == "schema-id":
            table.schema_id = int(rest)
        elif word == "registry":
            table.registry = int(rest)
        elif word == "notify":
            table.notify = rest == "yes"
        elif word == "mirror":
            table.mirror = rest == "yes"
        elif word == "load-group":
            table.load_group = int(rest)
        elif word == "select":
            table.select = rest
        elif word == "key":
            if table.columns:
                raise SchemaError(f"{path}:{number}: the key must be the first member")
            table.columns.append(_column(words, path, True))
        elif word == "column":
            table.columns.append(_column(words, path, False))
        elif word == "index":
            if len(words) < 2 or words[1] not in INDEX_FORMS:
                raise SchemaError(f"{path}:{number}: bad index line")
            columns = [w for w in words[2:] if "=" not in w]
            options = [w for w in words[2:] if "=" in w]
            if any(o != "lookup=pointer" for o in options):
                raise SchemaError(f"{path}:{number}: unknown index option")
            table.indexes.append(Index(words[0], words[1], columns, bool(options)))
        elif word == "default-row":
            table.default_row = rest
        elif word == "object-size":
            table.object_size = int(rest)
        else:
            raise SchemaError(f"{path}:{number}: unknown line '{word}'")
    _check(table, path)
    return table


def _check(table, path):
    if table is None or not table.columns:
        raise SchemaError(f"{path}: no table or no key")
    if table.key.name not in ("pkid", "enum") or table.key.kind not in ("guid", "int"):
        raise SchemaError(f"{path}: the key is pkid (guid) or enum (int)")
    names = [c.name for c in table.columns]
    if len(set(names)) != len(names):
        raise SchemaError(f"{path}: a column is named twice")
    for index in table.indexes:
        for name in index.columns:
            table.column(name)
    if table.default_row and table.column(table.default_row).kind != "bool":
        raise SchemaError(f"{path}: the default-row column must be bool")


def read_table_list(path):
    """tables.list: (index, name, key kind, schema id) in registry order."""
    rows = []
    for raw in pathlib.Path(path).read_text().splitlines():
        line = raw.split("#", 1)[0].strip()
        if line:
            index, name, key, schema_id = line.split()
            rows.append((int(index), name, key, int(schema_id)))
    return rows


def read_name_list(path):
    return [line.strip() for line in pathlib.Path(path).read_text().splitlines()
            if line.strip() and not line.startswith("#")]
