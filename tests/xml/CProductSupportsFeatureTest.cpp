// The product and model feature questions over a hand-filled product-supports-feature table:
// protocol 99 is an ordinary value, the expansion features in their order, the first parameter
// of several, and the two model lists built once.
#include "xml/CProductSupportsFeature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/imdb/productsupportsfeature.h"
#include "service/TraceCapture.h"
#include "support/ClusterRows.h"
#include "xml/InMemoryTables.h"

namespace {

void row(int id, int product, int model, int protocol, int feature, const std::string& param = "") {
  qtftp::test::rows::add(
      qtftp::test::rows::productFeature(id, product, model, protocol, feature, param));
}

TEST(CProductSupportsFeatureTest, QuestionsByProductAndByModel) {
  row(1, 10, 20, 99, 5);
  row(2, 10, 20, 11, 6);
  struct Case {
    const char* name;
    bool byModel;
    int key;
    int feature;
    int protocol;
    bool expected;
  };
  const Case cases[] = {
      {"protocol 99 answers 99", false, 10, 5, 99, true},
      {"protocol 99 does not answer 11", false, 10, 5, 11, false},
      {"model, own protocol", true, 20, 6, 11, true},
      {"model, other feature", true, 20, 7, 11, false},
      {"product key is not a model key", true, 10, 6, 11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool answer =
        c.byModel ? CProductSupportsFeature::ModelSupportsFeature(c.key, c.feature, c.protocol)
                  : CProductSupportsFeature::ProductSupportsFeature(c.key, c.feature, c.protocol);
    EXPECT_EQ(answer, c.expected);
  }
}

TEST(CProductSupportsFeatureTest, ExpansionFeaturesStopAtTheFirstSupported) {
  qtftp::test::TraceCapture trace;
  row(1, 10, 20, 11, 111);
  row(2, 10, 20, 11, 42);
  EXPECT_TRUE(CProductSupportsFeature::ProductSupportsExpansionFeature(10, 11));
  EXPECT_TRUE(trace.contains("SUPPORTS_FEATURE_EXPANSION_MODULE"));
  EXPECT_FALSE(trace.contains("SUPPORTS_FEATURE_VOMOD_36"));
  EXPECT_FALSE(CProductSupportsFeature::ProductSupportsExpansionFeature(10, 0));
}

TEST(CProductSupportsFeatureTest, GetParamGivesTheFirstOfSeveralAndTracesTheCount) {
  qtftp::test::TraceCapture trace;
  // Stored so that neither the lowest key nor the lowest parameter comes first.
  row(3, 10, 20, 11, 30, "5:5:5");
  row(1, 10, 20, 11, 30, "9:9:9");
  row(2, 10, 20, 11, 30, "2:1:1");
  QTFTPDB_PRODUCTSUPPORTSFEATURE_LIST listed;
  qtftpdb_get_productsupportsfeature_table()
      .build_list_given_mfi_tkproduct_tkmodel_tkdeviceprotocol_tksupportsfeature(
          10, 20, 11, 30, listed, nullptr, nullptr, QTFTPDB_CLEAR);
  // The index lists rows of one key in an order of its own (their addresses): the first it lists
  // is the answer, whichever row that is.
  ASSERT_EQ(listed.size(), 3U);
  std::vector<std::string> params;
  for (const auto& listedRow : listed) {
    params.push_back(listedRow.param_m);
  }
  const std::string first = params.front();
  ASSERT_NE(first, params.back());
  EXPECT_EQ(CProductSupportsFeature::GetParam(10, 20, 30, 11), first);
  EXPECT_TRUE(trace.contains(
      "CProductSupportsFeature::GetParam(P[10] M[20] P[11] F[30]), Found (3)Matches"));
  EXPECT_TRUE(trace.contains("CProductSupportsFeature::GetParam(P[10] M[20] P[11] F[30]), Found[" +
                             first + "]"));
  // One match: its parameter, and no count.
  row(4, 10, 20, 11, 32, "one");
  EXPECT_EQ(CProductSupportsFeature::GetParam(10, 20, 32, 11), "one");
  EXPECT_FALSE(trace.contains("F[32]), Found (1)Matches"));
  EXPECT_EQ(CProductSupportsFeature::GetParam(10, 20, 31, 11), "");
}

TEST(CProductSupportsFeatureTest, ModelListsAreBuiltOnceFromTheirRows) {
  row(1, 1, 100, 11, 65, "0");
  row(2, 1, 101, 11, 65, "00");
  row(3, 1, 102, 11, 65, " 0");
  row(4, 1, 103, 11, 65, "");
  row(5, 1, 104, 99, 2, "x");
  row(6, 1, 105, 0, 86, "");
  ConfigList none;
  CProductSupportsFeature::GetNotSupportedModels(none);
  ASSERT_EQ(none.size(), 1U);
  EXPECT_EQ(none[0].m_model, 100);
  EXPECT_EQ(none[0].m_prot, 11);
  EXPECT_EQ(none[0].m_configVal, "0");
  ConfigList xmlDefault;
  CProductSupportsFeature::GetNotSupportedXMLDefaultModels(xmlDefault);
  ASSERT_EQ(xmlDefault.size(), 2U);

  row(7, 1, 106, 11, 65, "0");
  CProductSupportsFeature::GetNotSupportedModels(none);
  EXPECT_EQ(none.size(), 1U) << "kept as first built until restart";
}

}  // namespace
