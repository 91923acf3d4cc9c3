// The product-information library against the real stand-in program: the cache answer's lines
// as the platform writes them, the cache kept until it is read again, the failed and missing
// program, the search paths, the questions asked on each call with their defaults, and the
// answer buffer of each operation.
#include "platform/ProductInformation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ProductStandIn.h"
#include "support/TempRoot.h"

namespace platform {
namespace {

using qtftp::test::ProductStandIn;

// Walks the null-terminated array until its null entry; a list whose first entry is null gives an
// empty vector.
std::vector<std::string> names(const char* const* list) {
  std::vector<std::string> out;
  for (; *list != nullptr; ++list) {
    out.emplace_back(*list);
  }
  return out;
}

// "getCacheInfo: <line>" for each line.
std::string cacheAnswer(const std::vector<std::string>& lines) {
  // For example, {"a", "b"} gives "getCacheInfo: a\ngetCacheInfo: b\n".
  std::string out;
  for (const std::string& line : lines) {
    out += "getCacheInfo: " + line + "\n";
  }
  return out;
}

class ProductInformationTest : public ::testing::Test {
 protected:
  qtftp::test::TempRoot m_root;
  ProductStandIn m_program{m_root.path()};
};

TEST_F(ProductInformationTest, TheCacheAnswerIsReadLineByLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string id, deploymentName;
    bool coresident;
    std::vector<std::string> products, components;
  };
  // Worked cases: "deployment_cores=1 " is trimmed to "1" and so is co-resident, "A  B" splits at
  // each single blank into A, "" and B, and 70 'i' characters come back as the first 63.
  const Case cases[] = {
      {"a whole answer",
       {"deployment_id=d-1", "deployment_name=Site One", "deployment_cores=1",
        "product_list=Telvane OrvixConnection", "component_list=tftp cti"},
       "d-1",
       "Site One",
       true,
       {"Telvane", "OrvixConnection"},
       {"tftp", "cti"}},
      {"a trailing blank is trimmed first", {"deployment_cores=1 "}, "", "", true, {}, {}},
      {"cores other than 1", {"deployment_cores=2"}, "", "", false, {}, {}},
      {"cores as a word", {"deployment_cores=yes"}, "", "", false, {}, {}},
      {"three names", {"product_list=A B C"}, "", "", false, {"A", "B", "C"}, {}},
      {"two blanks give an empty name", {"product_list=A  B"}, "", "", false, {"A", "", "B"}, {}},
      {"an empty last name is none", {"component_list=x y =z"}, "", "", false, {}, {"x", "y"}},
      {"the value ends at the next =", {"deployment_id=value=more"}, "value", "", false, {}, {}},
      {"leading and doubled = are skipped",
       {"=deployment_id==X", "==deployment_name=N"},
       "X",
       "N",
       false,
       {},
       {}},
      {"ignored lines",
       {"deployment_id", "deployment_id=", "=", "Deployment_ID=upper", "other=1",
        "deployment_name=kept"},
       "",
       "kept",
       false,
       {},
       {}},
      {"the id is cut at 63 characters",
       {"deployment_id=" + std::string(70, 'i')},
       std::string(63, 'i'),
       "",
       false,
       {},
       {}},
  };
  // The program is installed once; each case replaces its answer and calls initProductLibrary,
  // which fills the cache again so only that case's lines count.
  m_program.install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_program.answer(cacheAnswer(c.lines));
    // A return of 1 means the fill succeeded; the getters below read the filled cache.
    ASSERT_EQ(initProductLibrary(), 1);
    EXPECT_STREQ(getDeploymentID(), c.id.c_str());
    EXPECT_STREQ(getDeploymentName(), c.deploymentName.c_str());
    EXPECT_EQ(isDeployedCoresident(), c.coresident ? 1 : 0);
    // Standalone is the exact opposite of co-resident in every case.
    EXPECT_EQ(isDeployedStandalone(), c.coresident ? 0 : 1);
    EXPECT_EQ(names(getProducts()), c.products);
    // Each count must agree with the length of the matching list, including the empty last name
    // being left out.
    EXPECT_EQ(numberOfProducts(), static_cast<int>(c.products.size()));
    EXPECT_EQ(names(getComponents()), c.components);
    EXPECT_EQ(numberOfComponents(), static_cast<int>(c.components.size()));
  }
}

// After trailing blanks are trimmed, the value must be exactly "1": "1\t" passes because the tab
// is trimmed, while " 1", "01", "+1", "10" and "1.0" are standalone.
TEST_F(ProductInformationTest, OnlyTheAnswerOneIsCoresident) {
  // Read as a number or by its first character, several of these would pass for "1".
  struct Case {
    const char* line;
    bool coresident;
  };
  // Each case fills the cache again; an ignored line (no value) after a co-resident answer shows
  // that nothing of the earlier fill is kept.
  const Case cases[] = {
      {"deployment_cores=1", true},   {"deployment_cores=", false},
      {"deployment_cores=1\t", true}, {"deployment_cores=10", false},
      {"deployment_cores=1x", false}, {"deployment_cores= 1", false},
      {"deployment_cores=01", false}, {"deployment_cores=+1", false},
      {"deployment_cores=0", false},  {"deployment_cores=-1", false},
      {"deployment_cores=11", false}, {"deployment_cores=1.0", false},
  };
  m_program.install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The deployment id after the line shows that the whole answer was read.
    m_program.answer(cacheAnswer({c.line, "deployment_id=d"}));
    ASSERT_EQ(initProductLibrary(), 1);
    EXPECT_STREQ(getDeploymentID(), "d");
    EXPECT_EQ(isDeployedCoresident(), c.coresident ? 1 : 0);
    EXPECT_EQ(isDeployedStandalone(), c.coresident ? 0 : 1);
  }
}

TEST_F(ProductInformationTest, NamesMatchExactlyAndANullNameNever) {
  m_program.install();
  // No initProductLibrary call here: the first question fills the cache from this answer.
  m_program.answer(cacheAnswer({"product_list=Telvane", "component_list=tftp cti"}));
  EXPECT_EQ(isProductInstalled("Telvane"), 1);
  EXPECT_EQ(isProductInstalled("telvane"), 0);
  // Matching is exact and case-sensitive, so neither the lower-case name nor the prefix "Telv"
  // counts; a null name gives 0.
  EXPECT_EQ(isProductInstalled("Telv"), 0);
  EXPECT_EQ(isProductInstalled(nullptr), 0);
  EXPECT_EQ(isComponentIncluded("cti"), 1);
  EXPECT_EQ(isComponentIncluded("CTI"), 0);
  EXPECT_EQ(isComponentIncluded(nullptr), 0);
}

TEST_F(ProductInformationTest, TheCacheIsKeptUntilItIsReadAgain) {
  m_program.install();
  m_program.answer(cacheAnswer({"deployment_id=first", "product_list=A"}));
  // The first question fills the cache from the first answer.
  EXPECT_STREQ(getDeploymentID(), "first");
  m_program.answer(cacheAnswer({"deployment_id=second", "product_list=B C"}));
  // A changed answer has no effect until initProductLibrary runs again; both the id and the
  // product list still come from the first fill.
  EXPECT_STREQ(getDeploymentID(), "first");
  EXPECT_EQ(names(getProducts()), std::vector<std::string>{"A"});
  ASSERT_EQ(initProductLibrary(), 1);
  EXPECT_STREQ(getDeploymentID(), "second");
  EXPECT_EQ(numberOfProducts(), 2);
}

TEST_F(ProductInformationTest, AFailedFillLeavesTheCacheEmptyAndIsTriedAgain) {
  m_program.install();
  const std::string lines =
      cacheAnswer({"deployment_id=d", "deployment_cores=1", "product_list=A"});
  // The program prints valid lines and then exits with status 2; the nonzero exit fails the whole
  // fill, and none of the lines printed before it are kept.
  m_program.answer(lines + "exit getCacheInfo: 2\n");
  EXPECT_EQ(initProductLibrary(), 0);
  EXPECT_STREQ(getDeploymentID(), "");
  EXPECT_EQ(isDeployedCoresident(), 0);
  EXPECT_EQ(isDeployedStandalone(), 1);
  // Even after a failure the product list is an array whose first entry is null, so callers can
  // walk it without checking.
  EXPECT_EQ(getProducts()[0], nullptr);
  EXPECT_EQ(numberOfProducts(), 0);
  // The next question fills the cache again, without initProductLibrary.
  m_program.answer(lines);
  EXPECT_EQ(isDeployedCoresident(), 1);
  EXPECT_STREQ(getDeploymentID(), "d");
}

TEST_F(ProductInformationTest, WithoutTheProgramEveryAnswerIsItsDefault) {
  // "../iproduct_impl" of old installs is never run: one beside the working folder stays unused.
  m_program.install("/iproduct_impl");
  m_program.answer("getProductVersion: 9.9\ngetActiveProductUnrest: true\n" +
                   cacheAnswer({"product_list=A"}) + "isValidateNetworkingBypassEnabled:\n");
  const std::filesystem::path work = m_root.path() / "work";
  std::filesystem::create_directories(work);
  const std::filesystem::path before = std::filesystem::current_path();
  // From root/work the relative path ../iproduct_impl names that copy, so the defaults below show
  // it was not run.
  std::filesystem::current_path(work);

  EXPECT_EQ(initProductLibrary(), 0);
  EXPECT_EQ(getProducts()[0], nullptr);
  EXPECT_EQ(isDeployedStandalone(), 1);
  EXPECT_STREQ(getProductVersion(), "0.0.0.0000-0000");
  EXPECT_STREQ(getActiveProductVersion("x"), "0.0.0.0000-0000");
  EXPECT_STREQ(getInactiveProductVersion("x"), "0.0.0.0000-0000");
  EXPECT_STREQ(getActiveProductUnrest(), "false");
  EXPECT_STREQ(isPatchFileUnrestricted("x"), "false");
  EXPECT_STREQ(getProductName("A"), "");
  EXPECT_STREQ(getDeploymentInstallConfig("x"), "");
  // With no program, the bypass question also gives 0, even though the answer set for it is an
  // empty success.
  EXPECT_EQ(isValidateNetworkingBypassEnabled(), 0);
  // The working folder is restored so that later tests in this process resolve relative paths as
  // before.
  std::filesystem::current_path(before);
}

// The search order runs from the active base_scripts copy to the one on partB and then to the
// platform's bin folder.
TEST_F(ProductInformationTest, TheFirstRegularFileOfTheSearchPathsIsRun) {
  struct Case {
    const char* name;
    std::vector<const char*> installed;
    bool firstIsFolder;
    const char* expected;
  };
  const char* first = "/usr/local/bin/base_scripts/iproduct_impl";
  const char* partB = "/partB/usr/local/bin/base_scripts/iproduct_impl";
  const char* platformBin = "/usr/local/platform/bin/iproduct_impl";
  const Case cases[] = {
      {"all three", {first, partB, platformBin}, false, first},
      {"the inactive partition", {partB, platformBin}, false, partB},
      {"the platform's folder", {platformBin}, false, platformBin},
      {"a folder is not the program", {partB}, true, partB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case keeps copies installed by an earlier case out of the search.
    qtftp::test::TempRoot root;
    const ProductStandIn program(root.path());
    if (c.firstIsFolder) {
      // A folder placed at the first search path is passed over, so the partB copy runs.
      std::filesystem::create_directories(program.under(first));
    }
    for (const char* path : c.installed) {
      // Each copy names itself as the deployment, so the answer shows which one ran.
      const std::filesystem::path file = program.under(path);
      std::filesystem::create_directories(file.parent_path());
      // Each script prints its own path as the deployment id, for example
      // "/usr/local/platform/bin/iproduct_impl", and chmod 0755 makes it executable.
      std::ofstream(file) << "#!/bin/sh\necho deployment_id=" << path << "\n";
      ::chmod(file.c_str(), 0755);
    }
    ASSERT_EQ(initProductLibrary(), 1);
    EXPECT_STREQ(getDeploymentID(), c.expected);
  }
}

TEST_F(ProductInformationTest, AProgramThatCannotBeExecutedFailsTheFill) {
  m_program.install();
  m_program.answer(cacheAnswer({"product_list=A"}));
  ::chmod(m_program.under(qtftp::test::kProductProgram).c_str(), 0644);
  testing::internal::CaptureStderr();
  // The failed start makes the fill return 0, and the bypass question, which also runs the
  // program, gives 0.
  EXPECT_EQ(initProductLibrary(), 0);
  EXPECT_EQ(isValidateNetworkingBypassEnabled(), 0);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Error in execv: Permission denied"), std::string::npos) << errors;
  EXPECT_EQ(numberOfProducts(), 0);
}

TEST_F(ProductInformationTest, EachQuestionPassesItsArgumentsAndGetsItsAnswer) {
  struct Case {
    const char* name;
    const char* (*ask)();
    const char* expected;
  };
  // Capture-free lambdas convert to the plain function pointers in Case. A null product is asked
  // as an empty argument, which is why its answer line has two blanks after getAttribute.
  const Case cases[] = {
      {"attribute", [] { return getProductAttribute("Telvane", "version"); }, "14"},
      {"name", [] { return getProductName("Telvane"); }, "Telvane CM"},
      {"short name", [] { return getProductShortName("Telvane"); }, "TCM"},
      {"description, two lines", [] { return getProductDescription("Telvane"); }, "Call\ncontrol"},
      {"wizard", [] { return getProductWizard("Telvane"); }, "wizard.sh"},
      {"a null product is the empty text", [] { return getProductName(nullptr); }, "nameless"},
      {"version, trailing blanks trimmed", [] { return getProductVersion(); }, "2.0.0.0000-7"},
      {"active version", [] { return getActiveProductVersion("master"); }, "2.0.0.0000-7"},
      {"inactive version", [] { return getInactiveProductVersion("master"); }, "1.0.0.0000-1"},
      {"unrest", [] { return getActiveProductUnrest(); }, "true"},
      {"patch file", [] { return isPatchFileUnrestricted("p.cop"); }, "true"},
      {"install config", [] { return getDeploymentInstallConfig("net"); }, "dhcp=no"},
  };
  m_program.install();
  // Each answer line is keyed by the question and its arguments; the two description lines are
  // joined with a line feed, and the version's trailing blanks are trimmed.
  m_program.answer(
      "getAttribute Telvane version: 14\n"
      "getAttribute Telvane name: Telvane CM\n"
      "getAttribute Telvane shortname: TCM\n"
      "getAttribute Telvane description: Call\n"
      "getAttribute Telvane description: control\n"
      "getAttribute Telvane app_wizard: wizard.sh\n"
      "getAttribute  name: nameless\n"
      "getProductVersion: 2.0.0.0000-7  \n"
      "getActiveProductVersion master: 2.0.0.0000-7\n"
      "getInactiveProductVersion master: 1.0.0.0000-1\n"
      "getActiveProductUnrest: true\n"
      "isPatchFileUnrestricted p.cop: true\n"
      "getDeploymentInstallConfig net: dhcp=no\n" +
      cacheAnswer({"product_list=Telvane"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.ask(), c.expected);
  }
  // Questions the program does not answer.
  EXPECT_STREQ(getActiveProductVersion("other"), "0.0.0.0000-0000");
  // Questions without an answer line fall back to the same defaults as when there is no program at
  // all.
  EXPECT_STREQ(isPatchFileUnrestricted("other"), "false");
  EXPECT_STREQ(getProductAttribute("Telvane", "other"), "");
}

TEST_F(ProductInformationTest, TheBypassIsEnabledOnlyByAZeroExitStatus) {
  struct Case {
    const char* answers;
    int enabled;
  };
  // Only the exit status decides: empty output with success gives 1, "yes" followed by exit status
  // 1 gives 0, and no answer line at all gives 0.
  const Case cases[] = {{"isValidateNetworkingBypassEnabled:\n", 1},
                        {"isValidateNetworkingBypassEnabled: yes\n", 1},
                        {"isValidateNetworkingBypassEnabled: yes\n"
                         "exit isValidateNetworkingBypassEnabled: 1\n",
                         0},
                        {"", 0}};
  m_program.install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    m_program.answer(c.answers);
    EXPECT_EQ(isValidateNetworkingBypassEnabled(), c.enabled);
  }
}

TEST_F(ProductInformationTest, EachOperationOverwritesOnlyItsOwnAnswer) {
  m_program.install();
  m_program.answer(
      "getAttribute A name: A name\ngetAttribute A shortname: A short\n"
      "getAttribute B name: B name\n");
  const char* name = getProductName("A");
  const char* shortName = getProductShortName("A");
  EXPECT_STREQ(name, "A name");
  // A second call of the same operation returns the same pointer and overwrites what the first
  // call left there.
  EXPECT_EQ(getProductName("B"), name);  // the same buffer, overwritten
  EXPECT_STREQ(name, "B name");
  // A different operation writes to its own buffer, so the short name is untouched.
  EXPECT_STREQ(shortName, "A short");
  // Another thread's answers are its own.
  std::thread([] { EXPECT_STREQ(getProductName("A"), "A name"); }).join();
  EXPECT_STREQ(name, "B name");
}

TEST_F(ProductInformationTest, ALongAnswerIsCutAndDoesNotStopTheProgram) {
  m_program.install();
  // Far more than a pipe holds: the program must not wait for a reader that waits for it.
  m_program.answer(cacheAnswer(
      {"deployment_id=d", "deployment_name=" + std::string(200000, 'n'), "deployment_cores=1"}));
  ASSERT_EQ(initProductLibrary(), 1);
  EXPECT_STREQ(getDeploymentID(), "d");
  // The answer is kept up to 8191 bytes: "deployment_id=d\n", "deployment_name=" and the rest.
  EXPECT_EQ(std::string(getDeploymentName()), std::string(8191 - 16 - 16, 'n'));
  // The cores line lies beyond the 8191 bytes that are kept, so it is never read and the
  // deployment counts as standalone.
  EXPECT_EQ(isDeployedCoresident(), 0);  // past the cut
}

}  // namespace
}  // namespace platform
