"""Emits the C++ of one mirrored table, the registry and the dump procedures."""

from columns import column_constant, emitter
import templates

INDEX_MEMBER = {
    "exact": "QTFTPDB_STR_2_PKID_HASH",
    "lower": "QTFTPDB_STR_2_PKID_HASH",
    "inttext": "QTFTPDB_STR_2_PKID_HASH",
    "mfi": "QTFTPDB_STR_2_PKID_HASH",
    "int": "QTFTPDB_INT_2_PKID_HASH",
}


def _key_type(table):
    return "int" if table.key.kind == "int" else "std::string"


def _index_key(index, table, values):
    """C++ expression of an index key, from one C++ value expression per fed column."""
    cols = [table.column(name) for name in index.columns]
    if index.form == "int":
        return values[0]
    if index.form == "exact":
        return values[0]
    if index.form == "lower":
        return f"qtftpdb_lower_key({values[0]})"
    parts = [f"std::to_string({v})" if c.kind in ("int", "bool") else v
             for c, v in zip(cols, values)]
    return "qtftpdb_composite_key({" + ", ".join(parts) + "})"


def _row_value(column):
    return emitter(column).text_value("row.") if column.kind not in ("int", "bool") \
        else f"row.{column.name}_m"


def _index_feeds(index, table):
    """One key expression per feeding column (several columns may feed one exact index)."""
    if not index.columns:
        return []
    if index.form in ("mfi", "inttext"):
        values = [_row_value(table.column(n)) for n in index.columns]
        return [_index_key(index, table, values)]
    feeds = []
    for name in index.columns:
        col = table.column(name)
        if index.form == "exact" and col.kind in ("interned", "bigtext"):
            # The record already holds the dictionary's copy: the index takes the pointer.
            feeds.append(f"row.{col.name}_m")
        else:
            feeds.append(_index_key(index, table, [_row_value(col)]))
    return feeds


def _lookup_args(index, table):
    """(parameter list, key expression) of build_list_given_<index>."""
    if index.form in ("mfi", "inttext"):
        params, values = [], []
        for name in index.columns:
            col = table.column(name)
            if col.kind in ("int", "bool"):
                params.append(f"const int& {name}")
                values.append(name)
            elif col.kind in ("interned", "bigtext") and index.pointer_args:
                params.append(f"const std::string* const& {name}")
                values.append(f"*{name}")
            else:
                params.append(f"const std::string& {name}")
                values.append(name)
        return ", ".join(params), _index_key(index, table, values)
    argtype = "const int&" if index.form == "int" else "const std::string&"
    return f"{argtype} {index.name}", _index_key(index, table, [index.name])


def _delete_key(table):
    if table.key.kind == "int":
        return ("  std::string text;\n"
                "  if (xml.getOldGuid(\"enum\", text) != 0 || text.empty()) {\n"
                "    return false;\n  }\n"
                "  key = QTFTPDB_XMLString::Str2Int(text, nullptr);\n  return true;")
    return "  xml.getOldGuid(\"pkid\", key);\n  return true;"


def table_files(table, source):
    cols = [emitter(c) for c in table.columns]
    t, T = table.name, table.upper
    subs = dict(source=source, t=t, T=T, keycol=table.key.name, keytype=_key_type(table),
                schema_id=table.schema_id)
    mem_constant = sum(e.mem_constant for e in cols)
    mem_dyn = [e.mem_dynamic() for e in cols if e.mem_dynamic()]
    virt = [e.virtual_mem() for e in cols if e.virtual_mem()]
    default_flag = f"{table.default_row}_m" if table.default_row else "false"
    if table.default_row:
        default_key = "  return pkid_m;"
    else:
        default_key = "  static const std::string none;\n  return none;"
    lookups, bodies = [], []
    for index in table.indexes:
        if not index.columns:
            continue  # declared but never fed: no lookup
        args, key = _lookup_args(index, table)
        isubs = dict(subs, index=index.name, args=args, key=key)
        lookups.append(templates.LOOKUP_DECL.substitute(isubs))
        bodies.append(templates.LOOKUP_BODY.substitute(isubs))
    insert_idx, remove_idx, clear_idx = [], [], []
    for index in table.indexes:
        for key in _index_feeds(index, table):
            insert_idx.append(f"  {index.name}_pkid_hash_m.insert({key}, stored, mem_size_m);\n")
            remove_idx.append(f"  {index.name}_pkid_hash_m.remove({key}, stored, mem_size_m);\n")
        clear_idx.append(f"  {index.name}_pkid_hash_m.clear();\n")
    booleans = [e.n for e in cols if e.dialect_boolean]
    header = templates.TABLE_HEADER.substitute(
        subs,
        default_flag=default_flag,
        object_size=(templates.OBJECT_SIZE.substitute(size=table.object_size)
                     if table.object_size is not None else ""),
        members="\n".join(e.member() for e in cols),
        lookups="\n".join(lookups),
        index_members="\n".join(f"  {INDEX_MEMBER[i.form]} {i.name}_pkid_hash_m;"
                                for i in table.indexes))
    source_text = templates.TABLE_SOURCE.substitute(
        subs,
        dialect_include='\n#include "platform/dbl/Dialect.h"\n' if booleans else "",
        boolean_columns=templates.BOOLEAN_COLUMNS.substitute(
            subs, names=", ".join(f'"{n}"' for n in booleans)) if booleans else "",
        column_names="\n".join(f'const char {column_constant(T, c.n)}[] = "{c.n}";'
                               for c in cols if c.stats(T)) or "// No column statistics.",
        inits=",\n".join("      " + e.init() for e in cols),
        equal="\n      && ".join(e.equal() for e in cols),
        mem_size=" + ".join([str(mem_constant)] + mem_dyn),
        virtual_mem_size=" + ".join(virt) if virt else "0",
        stats="".join(e.stats(T) + "\n" for e in cols if e.stats(T)),
        to_xml="\n".join(e.to_xml() for e in cols),
        from_xml="\n".join(e.from_xml() for e in cols),
        read_cnf="\n".join(e.read_cnf() for e in cols),
        delete_key=_delete_key(table),
        sql_insert="\n".join(e.sql_insert() for e in cols if e.col.insert != "never"),
        sql_update="\n".join(e.sql_update() for e in cols if e.col.update),
        default_key=default_key,
        lookup_bodies="".join(bodies),
        insert_indexes="".join(insert_idx),
        remove_indexes="".join(remove_idx),
        clear_indexes="".join(clear_idx))
    return header, source_text


def registry_files(tables, table_list, source):
    by_name = {t.name: t for t in tables}
    listed = {name for _, name, _, _ in table_list}
    for table in tables:
        if table.name not in listed:
            raise ValueError(f"{table.name} is mirrored but not in tables.list")
        index, _, key, schema_id = next(r for r in table_list if r[1] == table.name)
        if index != table.registry or schema_id != table.schema_id:
            raise ValueError(f"{table.name}: registry or schema id differ from tables.list")
        if (key == "enum") != (table.key.kind == "int"):
            raise ValueError(f"{table.name}: key kind differs from tables.list")
    names = sorted(by_name)
    first_type = next(i for i, name, _, _ in table_list if name == "typeappserver")
    subs = dict(source=source)
    header = templates.REGISTRY_HEADER.substitute(
        subs,
        includes="\n".join(f'#include "generated/imdb/{n}.h"' for n in names),
        enumerators="\n".join(f"  qtftpdb_table_{n}_e = {i}," for i, n, _, _ in table_list),
        first_type=first_type,
        last=len(table_list),
        getters="\n".join(f"  QTFTPDB_{n.upper()}_TABLE& get_{n}_table();" for n in names),
        pointers="\n".join(f"  std::unique_ptr<QTFTPDB_{n.upper()}_TABLE> {n}_table_m;"
                           for n in names))
    source_text = templates.REGISTRY_SOURCE.substitute(
        subs,
        getter_bodies="".join(templates.REGISTRY_GETTER.substitute(t=n, T=n.upper())
                              for n in names),
        map_fill="\n".join(f"    mEnum2GetTableMap[qtftpdb_table_{n}_e] = "
                           f"&qtftpdb_get_{n}_table_base;"
                           for _, n, _, _ in table_list if n in by_name))
    return header, source_text


def cnf_index_file(tables, source):
    """The change-notified tables, which must hold the registry's first indices."""
    notified = sorted((t for t in tables if t.notify), key=lambda t: t.registry)
    if [t.registry for t in notified] != list(range(len(notified))):
        raise ValueError("the change-notified tables must hold registry indices 0 to "
                         f"{len(notified) - 1}")
    return templates.CNF_INDEX_HEADER.substitute(
        source=source,
        enumerators="\n".join(f"  qtftpdb_{t.name}_index = {t.registry}," for t in notified),
        last=len(notified),
        names="\n".join(f'  "{t.name}",' for t in notified),
        keys="\n".join(f'  "{t.key.name}",' for t in notified))


# The enumeration tables lead the load order; a restore of every table puts them back into
# memory only.
ENUMERATION_TABLES_FIRST = 53


def dbprocs_files(tables, load_order, source, with_cursor):
    mirrored = {t.name for t in tables}
    order = [n for n in load_order if n in mirrored]
    if with_cursor:
        params = ("QTFTPDB_FastAccessFactory& factory, const char* base_path, "
                  "void* callers_context, bool update_db")
        args = "factory, base_path, callers_context, update_db"
        memory_args = "factory, base_path, callers_context, false"
    else:
        params = "const char* base_path, void* callers_context"
        args = memory_args = "base_path, callers_context"
    enumerations = set(load_order[:ENUMERATION_TABLES_FIRST])
    subs = dict(source=source, restore_params=params)
    members = []
    bodies = []
    for n in order:
        T = n.upper()
        members.append(f"  bool QTFTPDB_ToXml_{T}_TABLE(const char* base_path);\n"
                       f"  bool QTFTPDB_FromXml_{T}_TABLE({params});")
        bodies.append(
            f"bool QTFTPDB_dBProcs::QTFTPDB_ToXml_{T}_TABLE(const char* base_path) {{\n"
            f"  return QTFTPDB_ToXml_Any_TABLE(qtftpdb_get_{n}_table(), base_path);\n}}\n\n"
            f"bool QTFTPDB_dBProcs::QTFTPDB_FromXml_{T}_TABLE({params}) {{\n"
            f"  return QTFTPDB_FromXml_Any_TABLE(qtftpdb_get_{n}_table(), {args});\n}}\n\n")
    header = templates.DBPROCS_HEADER.substitute(
        subs, members="\n".join(members),
        cursor_include='#include "imdb/QTFTPDB_FastAccessFactory.h"' if with_cursor else "")
    source_text = templates.DBPROCS_SOURCE.substitute(
        subs,
        cursor_include='#include "imdb/QTFTPDB_FastAccess.h"' if with_cursor else "",
        restore_any=templates.RESTORE_WITH_CURSOR if with_cursor else templates.RESTORE_TO_MEMORY,
        name_map="\n".join(f'    mTableName2ToXmlFunc["{n}"] = '
                           f"&QTFTPDB_dBProcs::QTFTPDB_ToXml_{n.upper()}_TABLE;" for n in order),
        dump_all="\n".join(f"  QTFTPDB_ToXml_{n.upper()}_TABLE(base_path);" for n in order),
        restore_all="\n".join(
            f"  QTFTPDB_FromXml_{n.upper()}_TABLE({memory_args if n in enumerations else args});"
            for n in order),
        member_bodies="".join(bodies))
    return header, source_text


def reader_file(table, source):
    cols = [emitter(c) for c in table.columns]
    # A schema line loses its trailing blanks; the where text follows the select after one
    # blank, as it does the common select.
    select = table.select + " " if table.select else f"select * from {table.name} "
    fills = [e.reader_fill() for e in cols]
    # The bulk load moves each batch record into its table and refills it for a later row: a
    # column the reader left unset would read as the moved-from (empty) text, not as NULL does.
    for e, fill in zip(cols, fills):
        if f"row.{e.m} = " not in fill:
            raise SystemExit(f"{table.name}.{e.n}: the reader does not set the column")
    return templates.READER_HEADER.substitute(
        source=source, t=table.name, T=table.upper, select=select.replace('"', '\\"'),
        names=", ".join(f'"{c.n}"' for c in cols),
        getters="\n".join(e.reader_getter(i) for i, e in enumerate(cols)),
        fills="\n".join(fills))
