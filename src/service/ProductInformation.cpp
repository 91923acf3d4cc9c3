// The product-information program as a child process: no PATH search, no shell, the pipe read
// to its end before the child is reaped, so a long answer cannot block it.
#include "service/ProductInformation.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PlatformPath.h"

extern char** environ;

namespace {

// Tried in this order, each mapped through platformPath before its execute check.
constexpr const char* kPrograms[] = {"/usr/local/bin/base_scripts/iproduct_impl",
                                     "/partB/usr/local/bin/base_scripts/iproduct_impl"};
// Cap on the bytes of output kept.
constexpr std::size_t kMaxAnswer = 8191;

}  // namespace

std::string ProductInformation::programPath() {
  // The first candidate the process may execute (access with X_OK) wins.
  for (const char* candidate : kPrograms) {
    const std::string path = platform::platformPath(candidate);
    if (access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "";
}

bool ProductInformation::run(const std::vector<std::string>& args, std::string& output) {
  const std::string program = programPath();
  if (program.empty()) {
    return false;
  }
  // fds[0] is the read end kept by the parent; fds[1] is the write end the child gets.
  int fds[2];
  if (pipe(fds) != 0) {
    return false;
  }
  // argv[0] is the program path and `args` follow; the char pointers point into `words`, which
  // must outlive posix_spawn.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end and the unused read end is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t child = -1;
  // posix_spawn takes the path as given, with no PATH search, and hands on this process's
  // environment.
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read returns 0 once the child's copy closes; otherwise
  // the loop below would never end.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  output.clear();
  char chunk[1024];
  ssize_t got = 0;
  // Reading goes on past the cap and the surplus is discarded. A whole chunk is appended while the
  // size is under the cap, so the size can overshoot: at 8000 bytes a 1024-byte chunk gives 9024,
  // cut to 8191 below.
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0) {
    if (output.size() < kMaxAnswer) {
      output.append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(fds[0]);
  int status = 0;
  // The exit status is not examined, so true follows any successful spawn.
  waitpid(child, &status, 0);
  if (output.size() > kMaxAnswer) {
    output.resize(kMaxAnswer);
  }
  // Strips every trailing CR and LF, not just one.
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
    output.pop_back();
  }
  return true;
}

std::string ProductInformation::getProductVersion() {
  std::string answer;
  // An empty answer also yields kDefaultVersion.
  if (!run({"getProductVersion"}, answer) || answer.empty()) {
    return kDefaultVersion;
  }
  return answer;
}
