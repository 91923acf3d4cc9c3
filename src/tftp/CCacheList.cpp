// The cursor moves of CCacheList: "before first" is a state of its own, so that a walk written
// as MoveNext-then-read starts on the first item.
#include "tftp/CCacheList.h"

namespace tftp {

// The base vector keeps only the raw pointer the cursor walks; m_owned keeps the item itself,
// whose address stays fixed when m_owned grows.
CCacheItem* CCacheItemVect::add(std::unique_ptr<CCacheItem> item) {
  CCacheItem* raw = item.get();
  m_owned.push_back(std::move(item));
  push_back(raw);
  return raw;
}

void CCacheList::SelectAll() { point(m_pCachedVect); }

void CCacheList::SetVector(CCacheItemVectM* array) {
  m_pCachedVect = array;
  point(array);
}

void CCacheList::ResetVector(CCacheItemVectM* array) { point(array); }

// With no array all three iterators are value-initialized and equal, so IsEOF and IsBOF both hold.
void CCacheList::point(CCacheItemVectM* array) {
  if (array == nullptr) {
    m_itBegin = m_itEnd = m_itCurrent = Iterator{};
    m_bBeforePrev = true;
    return;
  }
  m_itBegin = array->begin();
  m_itEnd = array->end();
  m_itCurrent = m_itBegin;
  m_bBeforePrev = array->empty();
}

void CCacheList::MoveFirst() {
  m_itCurrent = m_itBegin;
  m_bBeforePrev = m_itBegin == m_itEnd;
}

void CCacheList::MoveLast() {
  m_itCurrent = m_itBegin == m_itEnd ? m_itEnd : m_itEnd - 1;
  m_bBeforePrev = m_itBegin == m_itEnd;
}

// From before-first the cursor lands on the first item rather than the second; at the end it stays
// there, marked before-first only for an empty list. With two items, MovePrevious on the first
// marks before-first and MoveNext returns to the first.
void CCacheList::MoveNext() {
  if (m_itCurrent == m_itEnd) {
    m_bBeforePrev = m_itCurrent == m_itBegin;
  } else if (m_bBeforePrev) {
    m_bBeforePrev = false;
    m_itCurrent = m_itBegin;
  } else {
    ++m_itCurrent;
  }
}

void CCacheList::MovePrevious() {
  if (m_itCurrent == m_itBegin) {
    m_bBeforePrev = true;
  } else {
    --m_itCurrent;
  }
}

int CCacheList::Count() const {
  return m_pCachedVect == nullptr ? 0 : static_cast<int>(m_pCachedVect->size());
}

}  // namespace tftp
