// The address of a runtime process: node, application, process number (its type) and instance;
// a process of another application may be named instead of numbered, through an interned name.
// Plain value, copied freely between threads; the interned-name set has its own lock.
#pragma once

#include <string>

#include "runtime/SdlTypes.h"

class SdlProcessId {
 public:
  SdlProcessId() = default;
  SdlProcessId(SdlProcessNumber number, SdlProcessInstance instance);
  SdlProcessId(SdlNodeId node, SdlProcessNumber number, SdlProcessInstance instance);
  SdlProcessId(SdlNodeId node, SdlAppId app, SdlProcessNumber number, SdlProcessInstance instance);
  SdlProcessId(SdlNodeId node, const char* name, SdlProcessInstance instance);
  explicit SdlProcessId(const char* name);
  SdlProcessId(SdlNodeId node, SdlAppId app, const char* name, SdlProcessNumber number,
               SdlProcessInstance instance);

  void setProcessId(SdlNodeId node, SdlAppId app, SdlProcessNumber number,
                    SdlProcessInstance instance);
  // A name of a local process type becomes that type's number; any other name is interned.
  void setProcessId(SdlNodeId node, SdlAppId app, const char* name, SdlProcessNumber number,
                    SdlProcessInstance instance);

  // Instance, number, node, application; equal numbered ids are equal whatever their names.
  int compare(const SdlProcessId& other) const;
  bool operator==(const SdlProcessId& o) const { return compare(o) == 0; }
  bool operator!=(const SdlProcessId& o) const { return compare(o) != 0; }
  bool operator<(const SdlProcessId& o) const { return compare(o) < 0; }
  bool operator>(const SdlProcessId& o) const { return compare(o) > 0; }

  bool isNull() const;
  bool isLocal() const;
  void reset();
  // The interned name, else the local type's name, else "UnknownProcessName".
  const char* processName() const;
  // "[node, app, number, instance]", cut to the buffer and always NUL-terminated.
  char* printBrief(char* buffer, int size) const;
  void printBrief(std::string& out) const;
  void print(std::string& out) const;

  const std::string* mSdlProcessName = nullptr;
  SdlNodeId mSdlNodeId = 0;
  SdlAppId mSdlAppId = 0;
  SdlProcessNumber mSdlProcessNumber = 0;
  SdlProcessInstance mSdlProcessInstance = 0;
};
