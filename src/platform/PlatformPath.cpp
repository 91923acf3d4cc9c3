/*
 * Prefixes absolute paths with QTFTP_ROOT, read fresh on each call and stripped of trailing
 * slashes.
 */
#include "platform/PlatformPath.h"

#include <cstdlib>

namespace platform {

std::string platformRoot() {
  const char* value = std::getenv(kRootVariable);
  std::string root = value ? value : "";
  // The check size() > 1 keeps a lone "/", so "/srv/x//" becomes "/srv/x" and "///" becomes "/",
  // then "".
  while (root.size() > 1 && root.back() == '/') {
    root.pop_back();
  }
  // A root of "/" maps every path onto itself.
  if (root == "/") {
    root.clear();
  }
  return root;
}

std::string platformPath(std::string_view absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    return std::string(absolutePath);
  }
  std::string root = platformRoot();
  root.append(absolutePath);
  return root;
}

}  // namespace platform
