// The process-wide objects of Global.
#include "xml/Global.h"

// Definitions of Global's static objects, constructed before main runs. The three flags start
// false until their setters run.
VoiceMProfileCache Global::VMCache;
ReservedDnCache Global::reservedDnCache;
AutoRegTelvaneGroupCache Global::autoRegTelvaneGroupCache;
AutoRegTVSGroupCache Global::autoRegTVSGroupCache;
std::atomic<bool> Global::bUpgradeFromPreRookmoor{false};
std::atomic<bool> Global::rollbackToPreRookmoorFlag{false};
std::atomic<bool> Global::dbreplication_done{false};
