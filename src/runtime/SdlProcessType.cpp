/*
 * Defines the null record that default handles point to; constinit makes it ready before any
 * dynamic static initialisation, including type registration.
 */
#include "runtime/SdlProcessType.h"

constinit SdlProcessTypeData SdlProcessType::nullSdlProcessTypeData{
    0, "Invalid SdlProcessTypeData", SdlProcessType::DeleteOnStop,
    SdlProcessType::StartSignalNotRequired};
