"""One emitter per column kind: the C++ and SQL snippets that one column contributes.

Each emitter answers for a single column; the table emitters only join what they return.
"""

SQLITE_ESCAPE = ("replace(replace(replace(replace(replace({v}, '&', '&amp;'), '>', '&gt;'), "
                 "'<', '&lt;'), char(10), '&CR;'), char(13), '&LF;')")


def column_constant(table, name):
    """The name of a table's constant column-name text: the statistics are keyed by its address.
    Named for its table, so that table sources compiled together never clash."""
    return f"k{table}_{name}"


class ColumnEmitter:
    cpp_type = ""
    mem_constant = 0
    sql_type = "TEXT"
    # A column the database keeps as an integer 0/1 but the restore writes as 't'/'f'
    dialect_boolean = False

    def __init__(self, column):
        self.col = column
        self.n = column.name
        self.m = column.name + "_m"

    # Record class
    def member(self):
        return f"  {self.cpp_type} {self.m};"

    def init(self):
        return f"{self.m}({self.default_value()})"

    def default_value(self):
        return ""

    def equal(self):
        return f"{self.m} == o.{self.m}"

    def mem_dynamic(self):
        return None

    def virtual_mem(self):
        return None

    def stats(self, table):
        return None

    def text_value(self, owner=""):
        """A C++ expression giving the column's text (text kinds only)."""
        return owner + self.m

    # Change records
    def to_xml(self):
        raise NotImplementedError

    def from_xml(self):
        raise NotImplementedError

    def read_cnf(self):
        raise NotImplementedError

    # SQL texts of the restore
    def sql_insert(self):
        raise NotImplementedError

    def sql_update(self):
        raise NotImplementedError

    # Table reader (one cursor row -> record)
    reader_type = "std::string"
    cursor_getter = "getString"

    def reader_getter(self, index):
        return (f"  {self.reader_type} get_{self.n}() const {{ "
                f"return m_fastAccess->{self.cursor_getter}({self.column_name(index)}); }}")

    @staticmethod
    def column_name(index):
        """The column's name, from the reader's one array of names made once for all rows."""
        return f"kColumnNames[{index}]"

    def reader_fill(self):
        return f"    row.{self.m} = get_{self.n}();"

    def default_arg(self):
        if self.col.insert == "always":
            return "nullptr"
        return f"&defaults.{self.m}"

    # DDL and triggers
    def ddl_default(self):
        return ""

    def trigger_value(self, row, dialect):
        text = f"{row}.{self.n}"
        escaped = (SQLITE_ESCAPE.format(v=text) if dialect == "sqlite"
                   else f"qtftp_cnf_escape({text})")
        return f"CASE WHEN {text} IS NULL OR {text} = '' THEN 'null' ELSE {escaped} END"

    def trigger_element(self, row, dialect):
        # A large column travels as the text "changed"; the receiver re-reads it.
        if self.col.reread:
            return f"'<{self.n}>changed</{self.n}>'"
        return f"'<{self.n}>' || {self.trigger_value(row, dialect)} || '</{self.n}>'"


class TextColumn(ColumnEmitter):
    """Text owned by the record, counted in the column statistics."""
    cpp_type = "std::string"
    mem_constant = 24
    getter = "Str"

    def default_value(self):
        return "" if self.col.default is None else f'"{self.col.default}"'

    def mem_dynamic(self):
        return f"{self.m}.size()"

    def ddl_default(self):
        return "" if self.col.default is None else f" DEFAULT '{self.col.default}'"

    def stats(self, table):
        return (f'  QTFTPDB_UTIL::column_size_update(stats, {column_constant(table, self.n)}, '
                f'{self.m}, insert);')

    def to_xml(self):
        return f'  errors += xml.putQuery{self.getter}("{self.n}", {self.m});'

    def from_xml(self):
        return f'  missing += xml.getQuery{self.getter}("{self.n}", {self.m});'

    def read_cnf(self):
        return f'  xml.getNew{self.getter}("{self.n}", {self.m});'

    def sql_insert(self):
        return (f'  errors += QTFTPDB_SQLString::insertStr(columns, values, "{self.n}", '
                f'{self.m}, {self.default_arg()});')

    def sql_update(self):
        return (f'  errors += QTFTPDB_SQLString::updateStr(set, "{self.n}", {self.m}, '
                f'old_row.{self.m}, false, false, false);')


class GuidColumn(TextColumn):
    """Identifier text (pkid, ik*): read and written in the identifier form, no statistics."""
    getter = "Guid"
    cursor_getter = "getGuid"

    def stats(self, table):
        return None


class JsonColumn(TextColumn):
    """JSON text owned by the record."""


class InternedColumn(ColumnEmitter):
    """Foreign key: one shared copy of the text in the string dictionary."""
    cpp_type = "const std::string*"
    mem_constant = 4
    reader_type = "const std::string*"

    def reader_getter(self, index):
        return (f"  const std::string* get_{self.n}() const {{ return qtftpdb_getStrDict2()"
                f".find(m_fastAccess->getGuid({self.column_name(index)})); }}")

    def default_value(self):
        text = "" if self.col.default is None else self.col.default
        return f'qtftpdb_getStrDict2().find("{text}")'

    def virtual_mem(self):
        return f"20 + {self.m}->size()"

    def text_value(self, owner=""):
        return f"*{owner}{self.m}"

    def to_xml(self):
        return f'  errors += xml.putQueryGuid("{self.n}", *{self.m});'

    def from_xml(self):
        return (f'  missing += qtftpdb_read_interned(xml.getQueryGuid("{self.n}", text), text, '
                f'{self.m});')

    def read_cnf(self):
        return f'  qtftpdb_read_interned(xml.getNewGuid("{self.n}", text), text, {self.m});'

    def sql_insert(self):
        default = "nullptr" if self.col.insert == "always" else f"defaults.{self.m}"
        return (f'  errors += QTFTPDB_SQLString::insertStr(columns, values, "{self.n}", '
                f'*{self.m}, {default});')

    def sql_update(self):
        return (f'  errors += QTFTPDB_SQLString::updateStr(set, "{self.n}", *{self.m}, '
                f'*old_row.{self.m}, false, false, false);')


class BigTextColumn(InternedColumn):
    """Large text shared through the dictionary; change records may carry "changed" for it."""


class IntColumn(ColumnEmitter):
    cpp_type = "int"
    mem_constant = 4
    sql_type = "INTEGER"
    reader_type = "long"
    cursor_getter = "getInt"

    def reader_fill(self):
        if self.col.null is not None:
            return (f"    {{\n      const long value = get_{self.n}();\n"
                    f"      row.{self.m} = m_fastAccess->wasNull() ? {self.col.null} "
                    f": static_cast<int>(value);\n    }}")
        return f"    row.{self.m} = static_cast<int>(get_{self.n}());"

    def default_value(self):
        return self.col.default or "0"

    def to_xml(self):
        return f'  errors += xml.putQueryInt("{self.n}", {self.m});'

    def from_xml(self):
        return f'  missing += xml.getQueryInt("{self.n}", {self.m});'

    def read_cnf(self):
        if self.col.null is not None:
            # "null" in any letter case reads as the column's null value; an empty text as 0.
            return (f'  if (bool isNull = false; xml.getNewInt("{self.n}", {self.m}, &isNull) == 0 '
                    f'&& isNull) {{\n    {self.m} = {self.col.null};\n  }}')
        return f'  xml.getNewInt("{self.n}", {self.m});'

    def sql_insert(self):
        return (f'  errors += QTFTPDB_SQLString::insertInt(columns, values, "{self.n}", '
                f'{self.m}, {self.default_arg()});')

    def sql_update(self):
        return (f'  errors += QTFTPDB_SQLString::updateInt(set, "{self.n}", {self.m}, '
                f'old_row.{self.m}, false);')

    def ddl_default(self):
        return f" DEFAULT {self.default_value()}"

    def trigger_value(self, row, dialect):
        if self.col.null is not None:
            # NULL travels as "null", which the receiver reads as the column's null value.
            text = f"{row}.{self.n}" if dialect == "sqlite" else f"{row}.{self.n}::text"
            return f"CASE WHEN {row}.{self.n} IS NULL THEN 'null' ELSE {text} END"
        value = f"COALESCE({row}.{self.n}, 0)"
        return value if dialect == "sqlite" else f"{value}::text"


class BoolColumn(ColumnEmitter):
    cpp_type = "bool"
    mem_constant = 1
    sql_type = "INTEGER"
    reader_type = "bool"
    cursor_getter = "getBool"
    dialect_boolean = True

    def default_value(self):
        return "true" if self.col.default in ("true", "t", "1") else "false"

    def to_xml(self):
        return f'  errors += xml.putQueryBool("{self.n}", {self.m});'

    def from_xml(self):
        return f'  missing += xml.getQueryBool("{self.n}", {self.m});'

    def read_cnf(self):
        return f'  xml.getNewBool("{self.n}", {self.m});'

    def sql_insert(self):
        return (f'  errors += QTFTPDB_SQLString::insertBool(columns, values, "{self.n}", '
                f'{self.m}, {self.default_arg()});')

    def sql_update(self):
        return (f'  errors += QTFTPDB_SQLString::updateBool(set, "{self.n}", {self.m}, '
                f'old_row.{self.m}, false);')

    def ddl_default(self):
        return " DEFAULT 1" if self.default_value() == "true" else " DEFAULT 0"

    def trigger_value(self, row, dialect):
        return f"CASE WHEN COALESCE({row}.{self.n}, 0) <> 0 THEN 't' ELSE 'f' END"


EMITTERS = {
    "text": TextColumn,
    "guid": GuidColumn,
    "json": JsonColumn,
    "interned": InternedColumn,
    "bigtext": BigTextColumn,
    "int": IntColumn,
    "bool": BoolColumn,
}


def emitter(column):
    return EMITTERS[column.kind](column)
