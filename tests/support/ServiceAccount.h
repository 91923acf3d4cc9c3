// The daemon's account ("qtftp", which the set-up script makes) as a test takes it on: the daemon
// reads what it serves as that account, with no capability that passes file permissions by, so a
// file its writer left readable by root only is refused to it. A test reads the same way on a
// thread of its own that takes the account's file-system identity (per thread), below a root it
// has opened to the account. Header-only.
#pragma once

#include <pwd.h>
#include <sys/fsuid.h>

#include <filesystem>
#include <thread>

namespace qtftp::test {

// Lets the account reach what lies below `root` (a fresh temporary folder is its owner's only).
inline void openToTheAccount(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Runs `read` on a thread with the account's file-system identity and waits for it; false, with
// nothing run, when the host has no such account.
template <class Read>
[[nodiscard]] bool readAsTheAccount(Read read) {
  const passwd* account = ::getpwnam("qtftp");
  if (account == nullptr) {
    return false;
  }
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  std::thread reader([&] {
    ::setfsgid(gid);
    ::setfsuid(uid);
    read();
  });
  reader.join();
  return true;
}

}  // namespace qtftp::test
