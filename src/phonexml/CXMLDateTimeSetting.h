// The "dateTimeSetting" fragment of a date and time group: name, date template, time zone and
// the group's cached "ntps" list. Built once per group by XMLDateTimeSettingCache for the device
// pool section. Runs on the building thread; reads copied rows and the NTP fragment cache.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLDateTimeSetting : public CXMLElement {
 public:
  ~CXMLDateTimeSetting() override = default;

  // The section of the date and time group `id`; the empty "dateTimeSetting" when it is
  // missing.
  void BuildFromId(const std::string& id);
};
