#!/usr/bin/env python3
"""Generates the in-memory database's table code and DDL from src/imdb/schema/.

    imdbgen.py --schema-dir DIR --out DIR [--list-outputs]

Writes, for every mirrored table, <t>.h and <t>.cpp (record, list and table classes and the
free functions); Registry.h/.cpp (all tables' enumeration and the accessors of the mirrored
ones); dBProcs.h/.cpp (dumps); schema_sqlite.sql and schema_postgresql.sql (DDL and the
change-notification triggers). A file is rewritten only when its text changes.
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import cpp  # noqa: E402
import schema  # noqa: E402
import sql  # noqa: E402


def load(schema_dir):
    tables = [schema.parse(p) for p in sorted(schema_dir.glob("*.schema"))]
    table_list = schema.read_table_list(schema_dir / "tables.list")
    load_order = schema.read_name_list(schema_dir / "load-order.list")
    return tables, table_list, load_order


def outputs(tables):
    names = []
    for table in tables:
        if table.mirror:
            names += [f"{table.name}.h", f"{table.name}.cpp"]
    return names + ["Registry.h", "Registry.cpp", "dBProcs.h", "dBProcs.cpp",
                    "schema_sqlite.sql", "schema_postgresql.sql"]


def write(path, text):
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema-dir", required=True, type=pathlib.Path)
    parser.add_argument("--out", type=pathlib.Path)
    parser.add_argument("--list-outputs", action="store_true")
    args = parser.parse_args()
    tables, table_list, load_order = load(args.schema_dir)
    if args.list_outputs:
        print(";".join(outputs(tables)), end="")
        return 0
    args.out.mkdir(parents=True, exist_ok=True)
    rel = "src/imdb/schema"
    mirrored = [t for t in tables if t.mirror]
    for table in mirrored:
        header, source = cpp.table_files(table, f"{rel}/{table.path.name}")
        write(args.out / f"{table.name}.h", header)
        write(args.out / f"{table.name}.cpp", source)
    header, source = cpp.registry_files(mirrored, table_list, f"{rel}/tables.list")
    write(args.out / "Registry.h", header)
    write(args.out / "Registry.cpp", source)
    header, source = cpp.dbprocs_files(mirrored, load_order, f"{rel}/load-order.list")
    write(args.out / "dBProcs.h", header)
    write(args.out / "dBProcs.cpp", source)
    write(args.out / "schema_sqlite.sql", sql.ddl(tables, "sqlite", f"{rel}/*.schema"))
    write(args.out / "schema_postgresql.sql", sql.ddl(tables, "postgresql", f"{rel}/*.schema"))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (schema.SchemaError, ValueError) as error:
        print(f"imdbgen: {error}", file=sys.stderr)
        sys.exit(1)
