// A cursor that serves rows written in the test (column name to text; a column left out reads
// as NULL) and can fail its advance at a given row, and the factory that makes it and counts
// what it gave out and got back.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imdb/QTFTPDB_FastAccess.h"
#include "imdb/QTFTPDB_FastAccessFactory.h"

namespace qtftp::test {

using ScriptedRow = std::map<std::string, std::string>;

struct CursorScript {
  std::vector<ScriptedRow> rows;
  int failAdvanceAt = -1;  // MoveNext from this row throws
  std::vector<std::string> statements;
  int created = 0;
  int destroyed = 0;
};

class ScriptedCursor : public QTFTPDB_FastAccess {
 public:
  ScriptedCursor(const char* table, CursorScript& script)
      : QTFTPDB_FastAccess(table), m_script(script) {}

  void SelectCustom(const std::string& sql) override {
    m_script.statements.push_back(sql);
    m_at = 0;
  }
  bool IsEOF() const override { return m_at >= static_cast<int>(m_script.rows.size()); }
  void MoveNext() override {
    if (m_at == m_script.failAdvanceAt) {
      m_at = static_cast<int>(m_script.rows.size());
      throw std::runtime_error("fetch failed");
    }
    ++m_at;
  }
  std::string getGuid(const std::string& column) const override { return text(column); }
  std::string getString(const std::string& column) const override { return text(column); }
  int getInt(const std::string& column) const override {
    const std::string value = text(column);
    return value.empty() ? 0 : std::stoi(value);
  }
  bool getBool(const std::string& column) const override { return getInt(column) != 0; }
  bool wasNull() const override { return m_lastNull; }

 private:
  std::string text(const std::string& column) const {
    const ScriptedRow& row = m_script.rows.at(m_at);
    const auto it = row.find(column);
    m_lastNull = it == row.end();
    return m_lastNull ? std::string() : it->second;
  }

  CursorScript& m_script;
  int m_at = 0;
  mutable bool m_lastNull = false;
};

class ScriptedFactory : public QTFTPDB_FastAccessFactory {
 public:
  explicit ScriptedFactory(CursorScript& script) : m_script(script) {}
  QTFTPDB_FastAccess* Create(const char* table) override {
    ++m_script.created;
    return std::make_unique<ScriptedCursor>(table, m_script).release();
  }
  void Destroy(QTFTPDB_FastAccess** cursor) override {
    if (cursor != nullptr && *cursor != nullptr) {
      ++m_script.destroyed;
      QTFTPDB_FastAccessFactory::Destroy(cursor);
    }
  }

 private:
  CursorScript& m_script;
};

}  // namespace qtftp::test
