// A cursor over a list of (number, pkid) items that a derived class fills and hands over through
// GetVectPtr. Used by the builders' per-table lists; one thread per cursor.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tftp {

class CCacheItem {
 public:
  CCacheItem() = default;
  CCacheItem(long number, std::string pkid) : m_enum(number), m_pkid(std::move(pkid)) {}
  // The column the number is read from.
  static const char* FieldKey() { return "enum"; }

  long m_enum = 0;
  std::string m_pkid;
};

// Items by pointer, not owned.
class CCacheItemVectM : public std::vector<CCacheItem*> {
 public:
  CCacheItemVectM() { reserve(50); }
};

// Items by pointer, owned: add() keeps the item, which lives as long as the array.
class CCacheItemVect : public CCacheItemVectM {
 public:
  CCacheItemVect() { reserve(1000); }
  CCacheItemVect(const CCacheItemVect&) = delete;
  CCacheItemVect& operator=(const CCacheItemVect&) = delete;

  CCacheItem* add(std::unique_ptr<CCacheItem> item);

 private:
  std::vector<std::unique_ptr<CCacheItem>> m_owned;
};

class CCacheList {
 public:
  using Iterator = CCacheItemVectM::iterator;

  explicit CCacheList(std::string tableName) : m_TableName(std::move(tableName)) {}
  virtual ~CCacheList() = default;
  CCacheList(const CCacheList&) = delete;
  CCacheList& operator=(const CCacheList&) = delete;

  // Re-points the cursor at the remembered array, from its start.
  virtual void SelectAll();
  // The array a derived class fills.
  virtual CCacheItemVectM* GetVectPtr() = 0;

  // Remembers the array and stands on its first item (before-first when it is empty).
  void SetVector(CCacheItemVectM* array);
  // As SetVector, without remembering the array.
  void ResetVector(CCacheItemVectM* array);
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  bool IsEOF() const { return m_itCurrent == m_itEnd; }
  bool IsBOF() const { return m_bBeforePrev; }
  int Count() const;
  long GetEnum() const { return (*m_itCurrent)->m_enum; }
  std::string GetPkid() const { return (*m_itCurrent)->m_pkid; }
  const std::string& GetPkidRef() const { return (*m_itCurrent)->m_pkid; }

  static constexpr std::size_t kCnameSize = 50;

 protected:
  const std::string m_TableName;
  CCacheItemVectM* m_pCachedVect = nullptr;  // not owned
  CCacheItemVectM m_ModList;

 private:
  void point(CCacheItemVectM* array);

  Iterator m_itBegin{};
  Iterator m_itEnd{};
  Iterator m_itCurrent{};
  bool m_bBeforePrev = true;
};

}  // namespace tftp
