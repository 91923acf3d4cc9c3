// The hash text of the certificate-authority trust list that phone documents carry as
// "mraTrustHash". The trust-list builder sets it whenever it writes the list; the phone
// builders copy it on any thread. One process-wide value under its own read-write lock.
#pragma once

#include <string>

class TrustListHash {
 public:
  // A copy taken under the read lock.
  static std::string get();
  static void set(const std::string& hash);
};
