// One "member" of a calling search space: its index and the cached route partition fragment.
// Runs on the building thread; reads the partition cache.
#pragma once

#include "xml/CXMLElement.h"

class QTFTPDB_CALLINGSEARCHSPACEMEMBER;

class CXMLCallingSearchSpaceMember : public CXMLElement {
 public:
  ~CXMLCallingSearchSpaceMember() override = default;

  void BuildFromRecord(const QTFTPDB_CALLINGSEARCHSPACEMEMBER& cssmRow);
};
