// Construction, copying and accessors of alarm parameters.
// Used by every alarm raiser and by the library; one thread at a time per value.
#include "alarm/AlarmValue.h"

#include <cstdio>

#include "alarm/AlarmUtility.h"

namespace {

// True only for a non-null, non-empty string; every setter here treats null and "" alike as
// absent.
bool filled(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

// Both names are cut at 50 characters. A missing key becomes "Unknown", and a missing display name
// falls back to the key already stored, so the key must be written first; setNames(nullptr,
// nullptr) leaves both as "Unknown".
void AlarmValue::setNames(const char* paramName, const char* nameText) {
  const AlarmUtility util;
  util.safeStrCpy(mParamName, filled(paramName) ? paramName : "Unknown", kNameSize);
  util.safeStrCpy(mParamNameText, filled(nameText) ? nameText : mParamName, kNameSize);
}

// A null or empty text leaves mParamVal as it was (empty after construction); longer text is cut
// at 129 characters.
void AlarmValue::setText(const char* text) {
  if (filled(text)) {
    AlarmUtility().safeStrCpy(mParamVal, text, kValueSize);
  }
}

// The help text is accepted but kept by no constructor. Text beyond 129 characters is lost here;
// the long-text constructor keeps it whole.
AlarmValue::AlarmValue(const char* paramName, const char* value, const char* nameText,
                       const char*) {
  mParamType = String;
  setText(value);
  setNames(paramName, nameText);
}

// The bytes are read as a character string, so they must end with a terminator.
AlarmValue::AlarmValue(const char* paramName, unsigned char* value, const char* nameText,
                       const char* helpText)
    : AlarmValue(paramName, reinterpret_cast<const char*>(value), nameText, helpText) {}

// The string's characters are copied before the by-value parameter ends, so nothing points into it
// afterwards.
AlarmValue::AlarmValue(const char* paramName, std::string value, const char* nameText,
                       const char* helpText)
    : AlarmValue(paramName, value.c_str(), nameText, helpText) {}

// Each integer constructor keeps both the typed field and its decimal text: -42 gives "-42", which
// fits easily in kValueSize.
AlarmValue::AlarmValue(const char* paramName, int value, const char* nameText, const char*) {
  mParamType = Integer;
  mParamInt = value;
  std::snprintf(mParamVal, kValueSize, "%d", value);
  setNames(paramName, nameText);
}

AlarmValue::AlarmValue(const char* paramName, long value, const char* nameText, const char*) {
  mParamType = Long;
  mParamLong = value;
  std::snprintf(mParamVal, kValueSize, "%ld", value);
  setNames(paramName, nameText);
}

AlarmValue::AlarmValue(const char* paramName, unsigned int value, const char* nameText,
                       const char*) {
  mParamType = UnsignedInteger;
  mParamUInt = value;
  std::snprintf(mParamVal, kValueSize, "%u", value);
  setNames(paramName, nameText);
}

AlarmValue::AlarmValue(const char* paramName, unsigned long value, const char* nameText,
                       const char*) {
  mParamType = UnsignedLong;
  mParamULong = value;
  std::snprintf(mParamVal, kValueSize, "%lu", value);
  setNames(paramName, nameText);
}

AlarmValue::AlarmValue(const char* paramName, float value, const char* nameText, const char*) {
  mParamType = Float;
  mParamFloat = value;
  // "%f" writes six decimals, so 1.5f becomes "1.500000"; a very large float's text is cut at 129
  // characters.
  std::snprintf(mParamVal, kValueSize, "%f", static_cast<double>(value));
  setNames(paramName, nameText);
}

AlarmValue::AlarmValue(const char* paramName, void* value, const char* nameText, const char*) {
  mParamType = Ptr;
  mParamPtr = value;
  // Lower-case hexadecimal without prefix or leading zeros, as "%x" writes it.
  std::snprintf(mParamVal, kValueSize, "%lx", reinterpret_cast<unsigned long>(value));
  setNames(paramName, nameText);
}

AlarmValue::AlarmValue(const char* paramName, bool value, const char* nameText, const char*) {
  mParamType = Boolean;
  mParamBoolean = value;
  // The text is "1" or "0".
  setText(value ? "1" : "0");
  setNames(paramName, nameText);
}

// The bool only selects this overload. mParamVal stays empty, so getAlarmValueStr yields the long
// text, while getAlarmValue still returns the empty mParamVal for String.
AlarmValue::AlarmValue(const char* paramName, const char* value, bool, const char* nameText,
                       const char*) {
  mParamType = String;
  mParamBigVal = value;
  setNames(paramName, nameText);
}

// Typed fields are copied directly, and the character arrays go through setNames and setText.
// Every constructor stores a non-empty key, so the names come across unchanged; an empty value
// text stays empty.
AlarmValue::AlarmValue(const AlarmValue& other)
    : mParamInt(other.mParamInt),
      mParamUInt(other.mParamUInt),
      mParamLong(other.mParamLong),
      mParamULong(other.mParamULong),
      mParamFloat(other.mParamFloat),
      mParamPtr(other.mParamPtr),
      mParamBoolean(other.mParamBoolean),
      mParamType(other.mParamType),
      mParamBigVal(other.mParamBigVal) {
  setNames(other.mParamName, other.mParamNameText);
  setText(other.mParamVal);
}

const char* AlarmValue::getAlarmValueStr() const {
  // A non-empty long text wins over the value text.
  return mParamBigVal.empty() ? mParamVal : mParamBigVal.c_str();
}

// The caller must cast the pointer to the type the tag names. The pointer stays valid only while
// this object lives.
void* AlarmValue::getAlarmValue() {
  switch (mParamType) {
    case Integer:
      return &mParamInt;
    case UnsignedInteger:
      return &mParamUInt;
    case Long:
      return &mParamLong;
    case UnsignedLong:
      return &mParamULong;
    case String:
      return mParamVal;
    case Float:
      return &mParamFloat;
    case Ptr:
      return &mParamPtr;
    case Boolean:
      return &mParamBoolean;
    default:
      return nullptr;
  }
}

// Unlike setNames, a missing name keeps the current one instead of writing "Unknown".
void AlarmValue::setAlarmParamName(const char* name) {
  if (filled(name)) {
    AlarmUtility().safeStrCpy(mParamName, name, kNameSize);
  }
}

void AlarmValue::setAlarmParamNameText(const char* nameText) {
  if (filled(nameText)) {
    AlarmUtility().safeStrCpy(mParamNameText, nameText, kNameSize);
  }
}
