#!/usr/bin/env python3
"""Generates a cluster's configuration database from the table schema files.

    clustergen.py --devices N [--seed S] [--profile FILE] [--schema-dir DIR]
                  --dialect sqlite|postgresql --out FILE [--manifest FILE]

Seeded and deterministic: the same arguments give the same bytes. Every table that has a
schema file gets the rows its profile line asks for (tools/clustergen/cluster.profile); key
columns are unique, "fk<table>" columns name a row of that table, "tk<type>" columns an enum of
its type table, and text columns carry awkward values on purpose (quotes, "&<>", line feeds,
UTF-8, SQL NULL, the texts "null" and "NULL", empty texts); int columns take 0 and negative
values. On top, each keyed table gets a row with an empty key (which the service refuses) and
each type table the enums 0 and -1.

A profile that says `plain` makes a coherent cluster instead, with the values a real cluster
holds (the demo database of scripts/run): no awkward values and no extra rows; int and bool
columns take their schema default or 0; each column named "fk<table>" names the rows of its
table in turn, and role columns ("fk<table>_<role>") stay empty; a text column that every row
has ("insert=always": names, numbers, user ids) is "<table>-<row>" unless the profile sets it;
every other text, identifier and JSON column is NULL (no description, no SSH user, no key
material or hashes), and a version stamp is a stamp. `set <table>.<column> <value>...` gives
a column its values, taken in turn row by row: a value "v*K" stands for K copies of v, and "{i}"
in a value is the row's number from 1 (with a format spec such as "{i:02X}").

The SQLite script is one transaction of INSERTs; the PostgreSQL script loads each table with
COPY. Both insert the same rows; the manifest (JSON) gives each table's row count and a few
planted rows for tests to check.
"""

import argparse
import json
import pathlib
import random
import re
import shlex
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "imdbgen"))

import schema  # noqa: E402

AWKWARD_TEXTS = [
    "O'Hara", 'say "hello"', "a&b<c>d", "line one\nline two", "tab\there", "Grüße 電話 ☎",
    "null", "NULL", "", "back\\slash", "  padded  ",
]
WORDS = ["alpha", "bravo", "cedar", "delta", "ember", "fjord", "grove", "harbor", "iris",
         "juniper", "kestrel", "lumen", "meadow", "north", "orchid", "prairie"]
LARGE_TEXT_TABLES = {"devicexml4k": 4096, "devicexml8k": 8192, "devicexml16k": 16384}


class Profile:
    def __init__(self, path, devices):
        self.counts = {}
        self.default = 40
        self.types = 24
        self.plain = False
        self.values = {}
        for number, raw in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
            line = shlex.split(raw, comments=True)
            if not line:
                continue
            if line == ["plain"]:
                self.plain = True
                continue
            if line[0] == "set" and len(line) > 2 and "." in line[1]:
                self.values[tuple(line[1].split(".", 1))] = self._cycle(line[2:])
                continue
            if len(line) != 2:
                sys.exit(f"{path}:{number}: expected '<table> <count>', 'plain' or 'set'")
            name, value = line
            count = self._count(value, devices)
            if name == "default":
                self.default = count
            elif name == "types":
                self.types = count
            else:
                self.counts[name] = count

    @staticmethod
    def _count(value, devices):
        if value.endswith("N"):
            return max(1, round(float(value[:-1] or 1) * devices))
        return int(value)

    @staticmethod
    def _cycle(values):
        cycle = []
        for value in values:
            text, star, count = value.rpartition("*")
            if star and count.isdigit():
                cycle.extend([text] * int(count))
            else:
                cycle.append(value)
        return cycle

    def rows(self, table):
        if table.name in self.counts:
            return self.counts[table.name]
        return self.types if is_type_table(table) else self.default


def is_type_table(table):
    return table.name.startswith("type") and table.key.name == "enum"


def referenced_table(column, tables):
    """The table a fk/tk column points at, or None."""
    name = column.name
    if name.startswith("fk"):
        base = name[2:]
        for candidate in (base, base.split("_")[0]):
            if candidate in tables and tables[candidate].key.name == "pkid":
                return tables[candidate]
    if name.startswith("tk"):
        base = name[2:].split("_")[0]
        candidate = "type" + base
        if candidate in tables and tables[candidate].key.name == "enum":
            return tables[candidate]
    return None


class Generator:
    def __init__(self, tables, profile, seed):
        self.tables = tables
        self.profile = profile
        self.rng = random.Random(seed)
        self.keys = {}
        self.planted = {}

    def guid(self):
        return "%08x-%04x-4%03x-%04x-%012x" % (
            self.rng.getrandbits(32), self.rng.getrandbits(16), self.rng.getrandbits(12),
            0x8000 | self.rng.getrandbits(14), self.rng.getrandbits(48))

    def make_keys(self):
        for table in self.tables.values():
            count = self.profile.rows(table)
            if table.key.name == "enum":
                self.keys[table.name] = list(range(1, count + 1))
            else:
                self.keys[table.name] = [self.guid() for _ in range(count)]

    def stamp(self):
        return "%010d-%08x-0000-0000-0000-000000000000" % (
            self.rng.randrange(1500000000, 1800000000), self.rng.getrandbits(32))

    def text(self, table, column):
        roll = self.rng.random()
        if roll < 0.04:
            return None
        if roll < 0.12:
            return self.rng.choice(AWKWARD_TEXTS)
        if column.name == "versionstamp":
            return self.stamp()
        if column.kind == "json":
            return json.dumps({"Audio": {"Volume": self.rng.randrange(100)},
                               "Label": self.rng.choice(AWKWARD_TEXTS + WORDS)},
                              ensure_ascii=False)
        size = LARGE_TEXT_TABLES.get(table.name) if column.name == "xml" else None
        if size:
            return self.xml_text(self.rng.randrange(size // 2, size))
        words = self.rng.choices(WORDS, k=self.rng.randrange(1, 4))
        return " ".join(words) + " " + str(self.rng.randrange(10000))

    def xml_text(self, length):
        parts = ["<vendorConfig>"]
        while sum(map(len, parts)) < length - 16:
            word = self.rng.choice(WORDS)
            parts.append(f"<{word}>{self.rng.randrange(1000)} &amp; 'x'</{word}>\n")
        parts.append("</vendorConfig>")
        return "".join(parts)[:length]

    def value(self, table, column, key, index):
        if column.is_key:
            return key
        given = self.profile.values.get((table.name, column.name))
        if given is not None:
            return self.given(column, given[index % len(given)], index)
        if self.profile.plain:
            return self.plain_value(table, column, index)
        target = referenced_table(column, self.tables)
        if target is not None:
            if self.rng.random() < 0.08:
                return None if column.kind == "int" else ""
            return self.rng.choice(self.keys[target.name])
        if column.kind == "bool":
            return self.rng.choice((0, 1)) if self.rng.random() > 0.03 else None
        if column.kind == "int":
            roll = self.rng.random()
            if roll < 0.03:
                return None
            if roll < 0.1:
                return self.rng.choice((0, -1, -2147483648, 2147483647))
            return self.rng.randrange(0, 50)
        if column.kind == "guid":
            return self.guid()
        return self.text(table, column)

    @staticmethod
    def given(column, text, index):
        text = text.format(i=index + 1)
        if column.kind in ("int", "bool"):
            return int(text)
        return text

    def plain_value(self, table, column, index):
        """A real cluster's value where the profile sets none: references in turn, the schema's
        defaults, names for the columns every row has, NULL for the optional rest."""
        target = referenced_table(column, self.tables)
        if target is not None and "_" in column.name:
            # A role ("fkdevice_intercomdefault") is left unset unless the profile sets it.
            return 0 if column.kind == "int" else None
        if target is not None:
            keys = self.keys[target.name]
            if not keys:
                return 0 if column.kind == "int" else None
            return keys[index % len(keys)]
        if column.kind in ("int", "bool"):
            return plain_default(column)
        if column.name.endswith("versionstamp"):
            return self.stamp()
        if column.insert == "always" and column.kind == "text":
            return f"{table.name}-{index + 1}"
        return None

    def rows(self, table):
        keys = list(self.keys[table.name])
        if not self.profile.plain:
            keys += [0, -1] if table.key.name == "enum" else [""]
        for index, key in enumerate(keys):
            yield [self.value(table, c, key, index) for c in table.columns]

    def plant(self, table, row):
        """Keeps the first row of each table as a sample for the tests."""
        if table.name not in self.planted:
            self.planted[table.name] = dict(zip((c.name for c in table.columns), row))


def plain_default(column):
    """An int or bool column's schema default ("true" and "false" for a bool), else 0."""
    if column.default is None:
        return 0
    if column.default in ("true", "false"):
        return int(column.default == "true")
    return int(column.default)


def sql_literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, int):
        return str(value)
    return "'" + value.replace("'", "''") + "'"


def copy_field(value):
    if value is None:
        return "\\N"
    if isinstance(value, int):
        return str(value)
    return (value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def write_sqlite(gen, out):
    out.write("BEGIN;\n")
    for table in gen.tables.values():
        names = ", ".join(c.name for c in table.columns)
        for row in gen.rows(table):
            gen.plant(table, row)
            values = ", ".join(sql_literal(v) for v in row)
            out.write(f"INSERT INTO {table.name} ({names}) VALUES ({values});\n")
    # The triggers logged every row; the change log is for changes, not the fixture.
    out.write("DELETE FROM qtftp_changelog;\nCOMMIT;\n")


def write_postgresql(gen, out):
    # Triggers stay quiet during the bulk load: the change log is for changes, not the fixture.
    out.write("SET session_replication_role = replica;\nBEGIN;\n")
    for table in gen.tables.values():
        names = ", ".join(c.name for c in table.columns)
        out.write(f"COPY {table.name} ({names}) FROM stdin;\n")
        for row in gen.rows(table):
            gen.plant(table, row)
            out.write("\t".join(copy_field(v) for v in row) + "\n")
        out.write("\\.\n")
    out.write("COMMIT;\nSET session_replication_role = origin;\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--devices", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--profile", default=str(pathlib.Path(__file__).parent / "cluster.profile"))
    parser.add_argument("--schema-dir", default=str(ROOT / "src" / "imdb" / "schema"))
    parser.add_argument("--dialect", choices=("sqlite", "postgresql"), required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--manifest")
    args = parser.parse_args()

    tables = {}
    for path in sorted(pathlib.Path(args.schema_dir).glob("*.schema")):
        table = schema.parse(path)
        tables[table.name] = table
    profile = Profile(args.profile, args.devices)
    for table, column in profile.values:
        if table not in tables or column not in (c.name for c in tables[table].columns):
            sys.exit(f"{args.profile}: 'set {table}.{column}' names no column of the schema")
    gen = Generator(tables, profile, args.seed)
    gen.make_keys()
    with open(args.out, "w", encoding="utf-8") as out:
        (write_sqlite if args.dialect == "sqlite" else write_postgresql)(gen, out)
    if args.manifest:
        manifest = {
            "counts": {name: len(gen.keys[name]) for name in tables},
            "samples": gen.planted,
        }
        pathlib.Path(args.manifest).write_text(json.dumps(manifest, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main()
