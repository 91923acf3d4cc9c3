#!/usr/bin/env python3
"""Generates the in-memory database's table code and DDL from src/imdb/schema/.

    imdbgen.py --schema-dir DIR --out DIR [--list-outputs] [--tables-only] [--with-cursor]

Writes, for every mirrored table, <t>.h and <t>.cpp (record, list and table classes and the
free functions); Registry.h/.cpp (all tables' enumeration and the accessors of the mirrored
ones); CNFTableIndex.h (the change-notified tables' index and names); dBProcs.h/.cpp (dumps);
schema_sqlite.sql and schema_postgresql.sql (DDL and the change-notification triggers). A table
with bool columns names them to the database's dialect (dbl::Dialect) from its .cpp, so the
restore's INSERT stores them as integers. A file is
rewritten only when its text changes.
--tables-only leaves out the registry and the dumps: for test schemas, which have no
tables.list. --with-cursor adds each table's reader (<t>Reader.h) and the dumps' restore into
the database, both over the cursor interface (imdb/QTFTPDB_FastAccess.h).
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import cpp  # noqa: E402
import schema  # noqa: E402
import sql  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]


def load(schema_dir, tables_only):
    tables = [schema.parse(p) for p in sorted(schema_dir.glob("*.schema"))]
    if tables_only:
        return tables, [], []
    table_list = schema.read_table_list(schema_dir / "tables.list")
    load_order = schema.read_name_list(schema_dir / "load-order.list")
    return tables, table_list, load_order


def outputs(tables, tables_only, with_cursor):
    names = []
    for table in tables:
        if table.mirror:
            names += [f"{table.name}.h", f"{table.name}.cpp"]
            if with_cursor:
                names.append(f"{table.name}Reader.h")
    if not tables_only:
        names += ["Registry.h", "Registry.cpp", "dBProcs.h", "dBProcs.cpp", "CNFTableIndex.h"]
    return names + ["schema_sqlite.sql", "schema_postgresql.sql"]


def schema_label(schema_dir):
    """The schema folder as the banners name it: relative to the source tree."""
    path = schema_dir.resolve()
    return path.relative_to(ROOT) if path.is_relative_to(ROOT) else path


def write(path, text):
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema-dir", required=True, type=pathlib.Path)
    parser.add_argument("--out", type=pathlib.Path)
    parser.add_argument("--list-outputs", action="store_true")
    parser.add_argument("--tables-only", action="store_true")
    parser.add_argument("--with-cursor", action="store_true")
    args = parser.parse_args()
    tables, table_list, load_order = load(args.schema_dir, args.tables_only)
    if args.list_outputs:
        print(";".join(outputs(tables, args.tables_only, args.with_cursor)), end="")
        return 0
    args.out.mkdir(parents=True, exist_ok=True)
    rel = schema_label(args.schema_dir)
    mirrored = [t for t in tables if t.mirror]
    for table in mirrored:
        header, source = cpp.table_files(table, f"{rel}/{table.path.name}")
        write(args.out / f"{table.name}.h", header)
        write(args.out / f"{table.name}.cpp", source)
        if args.with_cursor:
            write(args.out / f"{table.name}Reader.h",
                  cpp.reader_file(table, f"{rel}/{table.path.name}"))
    if not args.tables_only:
        write_registry(args.out, rel, mirrored, table_list, load_order, args.with_cursor)
    write(args.out / "schema_sqlite.sql", sql.ddl(tables, "sqlite", f"{rel}/*.schema"))
    write(args.out / "schema_postgresql.sql", sql.ddl(tables, "postgresql", f"{rel}/*.schema"))
    return 0


def write_registry(out, rel, mirrored, table_list, load_order, with_cursor):
    header, source = cpp.registry_files(mirrored, table_list, f"{rel}/tables.list")
    write(out / "Registry.h", header)
    write(out / "Registry.cpp", source)
    header, source = cpp.dbprocs_files(mirrored, load_order, f"{rel}/load-order.list",
                                      with_cursor)
    write(out / "dBProcs.h", header)
    write(out / "dBProcs.cpp", source)
    write(out / "CNFTableIndex.h", cpp.cnf_index_file(mirrored, f"{rel}/*.schema"))


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (schema.SchemaError, ValueError) as error:
        print(f"imdbgen: {error}", file=sys.stderr)
        sys.exit(1)
