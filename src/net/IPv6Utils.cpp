// The IPv6 settings script and address look-up.
#include "net/IPv6Utils.h"

#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <vector>

#include "platform/PlatformPath.h"

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

// Returns the script's exit status and appends its standard output to `output`.
int isPlatformIPv6Enable(std::string& output) {
  const std::string command =
      platform::platformPath("/usr/local/bin/base_scripts/show_ipv6_settings.sh") + " -i";
  return executeCmd(command.c_str(), output);
}

// Splits the command at whitespace with no quoting, so "a 'b c'" becomes three words. The first
// word must be a path, because posix_spawn does not search PATH. Returns -1 when there is no
// command or when the pipe, spawn or wait fails. Otherwise it returns the exit status, or 0 for a
// child that ended without exiting. The output is appended.
int executeCmd(const char* cmd, std::string& output) {
  if (cmd == nullptr) {
    return -1;
  }
  // No shell: the command's words are passed as they are.
  std::vector<std::string> words;
  std::istringstream split(cmd);
  for (std::string word; split >> word;) {
    words.push_back(word);
  }
  if (words.empty()) {
    return -1;
  }
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC keeps the read end out of the child; the copy that dup2 makes as stdout does not
  // carry the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so reading sees end-of-file when the child exits.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return -1;
  }
  // Read while the child runs, so that a large output cannot block it.
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  // Waiting is retried when a signal interrupts it, so the child is always reaped before
  // returning.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

// Converts the first IPv6 address the host name resolves to into numeric text in the caller's
// buffer of `len` bytes. Returns 0 on success, otherwise the error code from getaddrinfo or
// getnameinfo.
int getMyIPv6Address(char* hostName, char* serverIPv6Address, int len) {
  if (hostName == nullptr || serverIPv6Address == nullptr) {
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  addrinfo* result = nullptr;
  int code = getaddrinfo(hostName, nullptr, &hints, &result);
  if (code == 0 && result != nullptr) {
    code = getnameinfo(result->ai_addr, result->ai_addrlen, serverIPv6Address, len, nullptr, 0,
                       NI_NUMERICHOST);
  }
  if (result != nullptr) {
    freeaddrinfo(result);
  }
  return code;
}
