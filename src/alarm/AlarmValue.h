// One named, typed parameter of an alarm: the key matched against the catalog, its display
// name, the typed value and the value as text. Raisers build them on their own stack just
// before a send; the library keeps its own run-time parameters. A plain value object: one
// thread at a time (a send may rename the caller's values while it runs).
#pragma once

#include <string>
#include <vector>

enum ParamType {
  Integer = 0,
  UnsignedInteger = 1,
  Long = 2,
  UnsignedLong = 3,
  String = 4,
  Float = 5,
  Ptr = 6,
  Boolean = 7,
  Enum = 8,
};

class AlarmValue {
 public:
  static constexpr int kNameSize = 51;    // 50 characters and the terminator
  static constexpr int kValueSize = 130;  // 129 characters and the terminator

  AlarmValue(const char* paramName, const char* value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, unsigned char* value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, std::string value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, int value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, long value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, unsigned int value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, unsigned long value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, float value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, void* value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  AlarmValue(const char* paramName, bool value, const char* nameText = nullptr,
             const char* helpText = nullptr);
  // Long text: the whole of `value` (never null) is kept; the value text stays empty.
  AlarmValue(const char* paramName, const char* value, bool useBigBuffer, const char* nameText,
             const char* helpText);
  AlarmValue(const AlarmValue& other);
  AlarmValue& operator=(const AlarmValue& other) = default;

  ParamType getAlarmValueType() const { return mParamType; }
  const char* getAlarmParamName() const { return mParamName; }
  const char* getAlarmParamNameText() const { return mParamNameText; }
  // The long text when there is one, else the value text: what monitors print.
  const char* getAlarmValueStr() const;
  // The typed field chosen by the type tag; the value text for String; null for Enum.
  void* getAlarmValue();
  // Null or empty changes nothing; otherwise the first 50 characters.
  void setAlarmParamName(const char* name);
  void setAlarmParamNameText(const char* nameText);

 private:
  void setNames(const char* paramName, const char* nameText);
  void setText(const char* text);

  int mParamInt = 0;
  unsigned int mParamUInt = 0;
  long mParamLong = 0;
  unsigned long mParamULong = 0;
  float mParamFloat = 0;
  void* mParamPtr = nullptr;
  bool mParamBoolean = false;
  char mParamName[kNameSize] = {};
  ParamType mParamType = String;
  char mParamNameText[kNameSize] = {};
  char mParamVal[kValueSize] = {};
  std::string mParamBigVal;
};

using AlarmValueVector = std::vector<AlarmValue>;
using AlarmValuePtrVector = std::vector<AlarmValue*>;
