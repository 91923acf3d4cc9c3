// The default feature control policy document ("DefaultFP<stamp>.xml"): every feature with its
// default setting, stamped with the newest stamp of the feature list, which this class keeps
// for the policy documents and the phone documents. Built on the configuration thread and on
// request threads; the stamp is read by any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "xml/CXMLElement.h"

class CFCPDefault : public CXMLElement {
 public:
  // Builds the document; `ftoken` and the kept stamp become its version stamp.
  void BuildFromDatabase(std::string& ftoken);

  // The stamp of the last default build; empty before the first.
  static std::string latestVStamp();
  static void setLatestVStamp(const std::string& stamp);
  // The stamp every feature list starts from; stamps compare as byte strings.
  static const char* const kZeroVStamp;

  // Appends one featureDef per feature type row, in the table's walk, switched on by
  // `enabled`; returns the newest feature stamp (kZeroVStamp when none is newer).
  static std::string addFeatureDefs(
      CXMLElement& policy, const std::function<bool(int feature, bool byDefault)>& enabled);

 private:
  static std::mutex m_latestVStampLock;
  static std::string m_latestVStamp;  // guarded by m_latestVStampLock
};
