// The names of the files the builder produces and the text utilities behind them.
#include "cnfbuild/BuildFileNames.h"

#include <algorithm>
#include <array>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

// Gateway and media-resource models: their file names are cut to the last 12 characters, the
// longest name those devices accept for their own file.
constexpr std::array<int, 6> kCutNameModels = {30, 42, 43, 47, 51, 111};
constexpr std::size_t kCutNameLength = 12;

// The legacy name rule applies to names longer than this.
constexpr std::size_t kLegacyAtNameLength = 14;

constexpr int kSipTextModelA = 7;
constexpr int kSipTextModelB = 8;

bool isTagEnd(const std::string& text, std::size_t at) {
  return at < text.size() && (text[at] == ' ' || text[at] == '>');
}

}  // namespace

void replaceSlashWithDash(std::string& name) { std::replace(name.begin(), name.end(), '/', '_'); }

std::string ReplaceString(std::string& s, const std::string& toReplace,
                          const std::string& replaceWith) {
  if (toReplace.empty()) {
    return s;
  }
  std::size_t pos = 0;
  while ((pos = s.find(toReplace, pos)) != std::string::npos) {
    s.replace(pos, toReplace.size(), replaceWith);
    // Resume after the inserted text so a replacement holding the searched text cannot loop.
    pos += replaceWith.size();
  }
  return s;
}

void RemoveDuplicatetags(std::string& buffer, const std::string& tag) {
  const std::string open = "<" + tag;
  const std::string close = "</" + tag + ">";
  // The element kept is the last real one: an occurrence of a longer tag name that only begins
  // with tag must not make the last real element look like a duplicate.
  std::size_t kept = buffer.rfind(open);
  while (kept != std::string::npos && !isTagEnd(buffer, kept + open.size())) {
    kept = kept == 0 ? std::string::npos : buffer.rfind(open, kept - 1);
  }
  if (kept == std::string::npos) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Tag %s> not in xml\n", open.c_str());
    return;
  }
  std::size_t later = kept;
  while (later > 0) {
    const std::size_t at = buffer.rfind(open, later - 1);
    if (at == std::string::npos) {
      break;
    }
    if (isTagEnd(buffer, at + open.size())) {
      // Its own closing tag lies before the next element; one found beyond it would belong to
      // a later element, and erasing up to there would lose that one too.
      const std::size_t end = buffer.find(close, at);
      if (end != std::string::npos && end + close.size() <= later) {
        const std::size_t stop = end + close.size();
        buffer.erase(at, stop - at);
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "Dup %s Found between %d, %d erasing [%d] bytes\n", tag.c_str(),
               static_cast<int>(at), static_cast<int>(stop), static_cast<int>(stop - at));
      }
    }
    later = at;
  }
}

void deviceName2FileName(int model, std::string& name) {
  if (std::find(kCutNameModels.begin(), kCutNameModels.end(), model) != kCutNameModels.end() &&
      name.size() > kCutNameLength) {
    name.erase(0, name.size() - kCutNameLength);
  }
}

std::string GetCnfXMLFileName(std::string name, int model) {
  deviceName2FileName(model, name);
  if (name.empty()) {
    return name;
  }
  replaceSlashWithDash(name);
  return name + ".cnf.xml";
}

std::string GetCNFFileName(std::string name) {
  if (name.size() > kLegacyAtNameLength) {
    const std::size_t at = name.find('@');
    if (at != std::string::npos) {
      name.erase(0, at);
    }
  }
  if (!name.empty()) {
    replaceSlashWithDash(name);
    name += ".cnf";
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::GetCNFFileName(), Return[%s]",
         name.c_str());
  return name;
}

std::string GetSipCnfFileName(const std::string& name) {
  std::string file = GetCNFFileName(name);
  if (file.size() > 1) {
    file[1] = 'I';
  }
  return file;
}

std::string GetDefaultSipCnfName(int model) {
  return model == kSipTextModelA || model == kSipTextModelB ? kDefaultSipCnfFileName : "";
}

std::string GetSoftkeyTemplateFileName(const std::string& pkid) { return "SK" + pkid + ".xml"; }

std::string GetDialplanFileName(const std::string& pkid) { return "DR" + pkid + ".xml"; }

std::string GetFeatureControlPolicyFileName(const std::string& pkid) {
  return "FP" + pkid + ".xml";
}

std::string GetServiceProfileFileName(const std::string& pkid, bool isDefault) {
  return isDefault ? kDefaultServiceProfileFileName : "SP" + pkid + ".cnf.xml";
}

std::string GetUnitCnfFileName(std::string unitName) {
  if (unitName.empty()) {
    return unitName;
  }
  replaceSlashWithDash(unitName);
  return unitName + ".cnf.xml";
}

std::string GetFcpDefaultFileName(const std::string& fileToken) {
  return "DefaultFP" + fileToken + ".xml";
}
