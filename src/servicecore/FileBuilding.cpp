// The build buffers and the stand-in builder that serves until the builder area is installed:
// every device file is "not built", so requests for one get "File not found".
#include "servicecore/FileBuilding.h"

#include "servicecore/FileSignals.h"
#include "servicecore/InstalledService.h"

// Each of the three buffers is CNFFileBuffer::size bytes, about 15 MB in all per object. They are
// allocated without being zeroed, so only the lengths a build reports say which bytes are valid.
CNFFileBuffer::CNFFileBuffer()
    : cnfbuf(std::make_unique_for_overwrite<unsigned char[]>(size)),
      xmlbuf(std::make_unique_for_overwrite<unsigned char[]>(size)),
      encbuf(std::make_unique_for_overwrite<unsigned char[]>(size)) {}

namespace {

// This list never finds a device, and its model stays -1, as it is before any selection.
class NoDeviceList : public DeviceBuildList {
 public:
  bool SelectByDeviceID(CNF_BUILD_INFO&) override { return false; }
  int GetModel() const override { return -1; }
  std::string GetEcPublicKeyCurve() const override { return {}; }
  bool GetSipOauthMode(int, const std::string&) const override { return false; }
};

class BuilderNotBuilt : public FileBuilding {
 public:
  // true means that no build step failed, which also holds when nothing was built.
  bool BuildFiles(Type, CNF_BUILD_INFO&, bool) override { return true; }
  DeviceBuildListPtr newTFTPList() override { return std::make_unique<NoDeviceList>(); }
  // Each output length is zeroed only when its pointer is given. Zero lengths are how callers
  // recognise a file that was not built.
  bool BuildDevices(Type, CNF_BUILD_INFO&, bool, CNFFileBuffer*, RequestedFileType,
                    long* sgnBuffLen, long* encBuffLen, long* plainTxtLen, DeviceBuildList*, int,
                    bool, bool* miniConfigServed) override {
    zero(sgnBuffLen);
    zero(encBuffLen);
    zero(plainTxtLen);
    if (miniConfigServed != nullptr) {
      *miniConfigServed = false;
    }
    // Nothing built, and no group change to wait for: the request gets "not found".
    return true;
  }
  void BuildDefaultXML(RequestedFileType&, CNFFileBuffer*, long* sgnBuffLen,
                       long* plainTxtLen) override {
    zero(sgnBuffLen);
    zero(plainTxtLen);
  }
  // The length 0 and the false result read as a failed encryption, so no encrypted image is
  // served.
  bool encryptConfigFile(int, const std::string&, const std::string&,
                         std::span<const unsigned char>, const std::string&,
                         std::span<unsigned char>, long* outLength, int) override {
    zero(outLength);
    return false;
  }
  // The headset file is reported as not found with no content, so the caller answers "File not
  // found".
  void BuildHeadSetConfig(FileResponseInfo& info, const std::string&) override {
    info.fileStatus = FILE_NOT_FOUND;
    info.fileContentLength = 0;
  }
  void BuildParlexConfig(CNFFileBuffer*, long* xmlLen,
                         const QTFTPDB_UCSERVICEPROFILEDETAIL&) override {
    zero(xmlLen);
  }

 private:
  // Null pointers are skipped, so callers may leave out any output length.
  static void zero(long* value) {
    if (value != nullptr) {
      *value = 0;
    }
  }
};

InstalledService<FileBuilding>& installed() {
  static InstalledService<FileBuilding> builder(std::make_unique<BuilderNotBuilt>());
  return builder;
}

}  // namespace

FileBuilding& fileBuilding() { return installed().get(); }

void installFileBuilding(FileBuildingPtr builder) { installed().install(std::move(builder)); }
