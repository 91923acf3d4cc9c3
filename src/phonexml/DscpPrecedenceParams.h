// The DSCP settings of precedence calls: the name a phone file gives each one and the enterprise
// parameter that holds its value, in the order the files list them. Shared by the XML phone
// file's SIP profile and the SIP text configuration file, which list the same settings.
#pragma once

struct DscpParam {
  const char* key;
  const char* param;
};

inline constexpr DscpParam kDscpPrecedenceParams[] = {
    {"dscpForPriorityAudio", "DSCPForPriorityAudioCalls"},
    {"dscpForImmediateAudio", "DSCPForImmediateAudioCalls"},
    {"dscpForFlashAudio", "DSCPForFlashAudioCalls"},
    {"dscpForFlashOverrideAudio", "DSCPForFlashOverrideAudioCalls"},
    {"dscpForExecutiveOverrideAudio", "DSCPForExecutiveOverrideAudioCalls"},
    {"dscpForPriorityVideo", "DSCPForPriorityVideoCalls"},
    {"dscpForImmediateVideo", "DSCPForImmediateVideoCalls"},
    {"dscpForFlashVideo", "DSCPForFlashVideoCalls"},
    {"dscpForFlashOverrideVideo", "DSCPForFlashOverrideVideoCalls"},
    {"dscpForExecutiveOverrideVideo", "DSCPForExecutiveOverrideVideoCalls"},
};
