// A user's headset configuration, built on HTTP request ("headset/config/user/<id>") and never
// cached: the headset template of the user's UC profile (or the standard one) and the user's
// own settings, put together as one text from their stored JSON objects. HTTP serving threads;
// reads tables only.
#pragma once

#include <string>

class FileResponseInfo;

// The text for userid (empty: the request names no user) into response: FILE_FOUND with the
// text, or FILE_NOT_FOUND (response otherwise untouched) when no end user has that id.
void BuildHeadSetConfig(FileResponseInfo& response, const std::string& userid);

// The inside of the standard headset template's data; unchanged when none is standard.
void getStandardHeadsetTemplate(std::string& stdHeadsetTemplate);
