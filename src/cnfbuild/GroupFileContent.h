// The content and names of the group files of a build list: softkey templates, dial plans,
// feature control policies, client service profiles and the global settings, each written into
// a buffer the caller owns. A failed build (the buffer's overflow, a database failure) gives
// length 0 and goes to the service's failure handling instead of reaching the caller.
// Configuration thread; each call uses its own document and buffer writer.
#pragma once

#include <string>

namespace odbc {
class SQLException;
}

// What the service does with a build's failure: it may end the process when configured to exit
// on exceptions.
class BuildFailureHandling {
 public:
  virtual ~BuildFailureHandling() = default;
  virtual void handleException(const odbc::SQLException& e) = 0;
  virtual void handleException() = 0;
};

// Each writes the file of the row `id` into buffer (length: the capacity on entry, the text's
// length on return, 0 when no file was built) and sets name. An empty id builds the row at the
// build list's index of that kind (1-based) and sets id to its pkid; no row there builds no
// file (length 0, empty name).
void GetSoftkeyTemplateXML(int softkeyIdx, unsigned char* const& buffer, long* length,
                           std::string& name, std::string& id, BuildFailureHandling& failures);
void GetDialplanXML(int dialruleIdx, unsigned char* const& buffer, long* length, std::string& name,
                    std::string& id, BuildFailureHandling& failures);
void GetFeatureControlPolicyXML(int fcpIdx, unsigned char* const& buffer, long* length,
                                std::string& name, std::string& id, BuildFailureHandling& failures);
void GetServiceProfileXML(int serviceprofileIdx, unsigned char* const& buffer, long* length,
                          std::string& name, std::string& id, BuildFailureHandling& failures);

// "global-settings.xml" into buffer; filename is set first, also when the build fails.
void GetGlobalSettingsXML(unsigned char* const& buffer, long* length, std::string& filename,
                          BuildFailureHandling& failures);
