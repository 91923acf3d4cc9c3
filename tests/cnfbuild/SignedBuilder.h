// A builder over the fake host with a real signer: a private root holding a signing key and
// certificate made in the test, the envelope writer started on it, and stopped again at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "support/TempRoot.h"
#include "trust/EnvelopeWriter.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {

class SignedBuilder {
 public:
  SignedBuilder() {
    setParameters({});
    installSigner(2048);
    started = EnvelopeWriter::start();
    auto fake = std::make_unique<FakeBuildHost>();
    host = fake.get();
    builder = std::make_unique<ConfigFileBuilder>(std::move(fake));
  }
  ~SignedBuilder() { EnvelopeWriter::stop(); }
  SignedBuilder(const SignedBuilder&) = delete;
  SignedBuilder& operator=(const SignedBuilder&) = delete;

  TempRoot root;
  bool started = false;
  FakeBuildHost* host = nullptr;
  std::unique_ptr<ConfigFileBuilder> builder;
};

}  // namespace qtftp::test
