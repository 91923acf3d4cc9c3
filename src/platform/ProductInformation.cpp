// The product-information library (see ProductInformation.h): the program search, the child
// process runs, the cache of the program's "getCacheInfo" answer and the per-operation answers.
#include "platform/ProductInformation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PlatformPath.h"

extern char** environ;

namespace platform {

namespace {

// Where the platform installs the program, searched in this order (under QTFTP_ROOT). Old
// installs also tried "../iproduct_impl", relative to the working folder: never searched here,
// since it would run whatever that folder's parent holds.
constexpr const char* impl_cmds[] = {"/usr/local/bin/base_scripts/iproduct_impl",
                                     "/partB/usr/local/bin/base_scripts/iproduct_impl",
                                     "/usr/local/platform/bin/iproduct_impl"};

// Answers are kept up to what a result buffer of 8192 characters holds.
constexpr std::size_t kMaxAnswer = 8191;
constexpr std::size_t kMaxDeploymentId = 63;
constexpr std::size_t kMaxProductList = 511;
constexpr std::size_t kMaxComponentList = 1023;

struct Cache {
  std::mutex lock;
  // Guarded by lock:
  bool initialized = false;
  std::string impl_cmd;  // kept when a later search finds nothing
  std::string deploy_id;
  std::string deploy_name;
  bool cores = false;
  std::vector<std::string> products;
  std::vector<std::string> components;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// A list answer of one operation: the names and the null-terminated pointers into them.
struct NameList {
  std::vector<std::string> names;
  std::vector<const char*> pointers{nullptr};
};

const char* keep(std::string& buffer, std::string text) {
  buffer = std::move(text);
  return buffer.c_str();
}

const char* const* keep(NameList& buffer, std::vector<std::string> names) {
  buffer.names = std::move(names);
  buffer.pointers.clear();
  for (const std::string& name : buffer.names) {
    buffer.pointers.push_back(name.c_str());
  }
  buffer.pointers.push_back(nullptr);
  return buffer.pointers.data();
}

std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void trimRight(std::string& text) {
  while (!text.empty() && isBlank(text.back())) {
    text.pop_back();
  }
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// Reports a failed start of the child on standard error; the result a caller sees is -1 when no
// process could be made, else 1, the status of a child whose exec failed.
int reportSpawnFailure(int error) {
  if (error == EAGAIN || error == ENOMEM) {
    std::fprintf(stderr, "Error in fork: %s\n", std::strerror(error));
    return -1;
  }
  std::fprintf(stderr, "Error in execv: %s\n", std::strerror(error));
  return 1;
}

int waitForExit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `words` (the program's path first; no search of PATH, no shell) with its standard output
// on a pipe, read while the child runs so that a long answer cannot keep it from ending; the
// first kMaxAnswer bytes are the answer. The child's exit status, or -1 when none ran.
int product_popen_execv(std::vector<std::string> words, std::string& out) {
  out.clear();
  if (words.empty() || words.front().empty()) {
    return -1;
  }
  int fds[2];
  // Close-on-exec: a child started meanwhile by another thread must not hold the write end.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    // Out of descriptors: the question fails; ending the process would take the daemon down.
    std::fprintf(stderr, "Error in creating pipe: %s\n", std::strerror(errno));
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv = argvOf(words);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return reportSpawnFailure(spawned);
  }
  char chunk[1024];
  for (;;) {
    const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got > 0) {
      out.append(chunk, std::min(static_cast<std::size_t>(got), kMaxAnswer - out.size()));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  return waitForExit(child);
}

// Runs `words` as above without reading its output (it goes nowhere); its exit status, or -1.
int iproduct_handle_execv(std::vector<std::string> words) {
  if (words.empty() || words.front().empty()) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = argvOf(words);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return reportSpawnFailure(spawned);
  }
  return waitForExit(child);
}

// The program's answer without trailing white space ("" when it could not run).
std::string execCmdReturnsString(std::vector<std::string> words) {
  std::string answer;
  product_popen_execv(std::move(words), answer);
  trimRight(answer);
  return answer;
}

// One "key=value" line of the cache answer: leading "=" skipped, the key up to the next "=",
// further "=" skipped, the value up to the next "=" or the end. Nothing when either is empty.
std::optional<std::pair<std::string, std::string>> keyAndValue(std::string line) {
  trimRight(line);
  const std::size_t keyStart = line.find_first_not_of('=');
  if (keyStart == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t keyEnd = line.find('=', keyStart);
  if (keyEnd == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t valueStart = line.find_first_not_of('=', keyEnd);
  if (valueStart == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t valueEnd = line.find('=', valueStart);
  return std::pair{line.substr(keyStart, keyEnd - keyStart),
                   line.substr(valueStart, valueEnd == std::string::npos ? std::string::npos
                                                                         : valueEnd - valueStart)};
}

// The names of a list value, cut at `limit` characters: every white-space character ends a name,
// so two in a row give an empty name between them; an empty last name is not one.
std::vector<std::string> splitNames(std::string_view value, std::size_t limit) {
  value = value.substr(0, limit);
  std::vector<std::string> names(1);
  for (char c : value) {
    if (isBlank(c)) {
      names.emplace_back();
    } else {
      names.back().push_back(c);
    }
  }
  if (names.back().empty()) {
    names.pop_back();
  }
  return names;
}

void readCacheAnswer(const std::string& answer, Cache& c) {
  std::size_t from = 0;
  while (from < answer.size()) {
    std::size_t end = answer.find('\n', from);
    if (end == std::string::npos) {
      end = answer.size();
    }
    const auto pair = keyAndValue(answer.substr(from, end - from));
    from = end + 1;
    if (!pair) {
      continue;
    }
    const auto& [key, value] = *pair;
    if (key == "deployment_id") {
      c.deploy_id = value.substr(0, kMaxDeploymentId);
    } else if (key == "deployment_name") {
      c.deploy_name = value;
    } else if (key == "deployment_cores") {
      c.cores = value == "1";
    } else if (key == "product_list") {
      c.products = splitNames(value, kMaxProductList);
    } else if (key == "component_list") {
      c.components = splitNames(value, kMaxComponentList);
    }
  }
}

// Fills `c` from the program's "getCacheInfo" answer. The answer counts only with exit status 0;
// otherwise the cache stays empty and unfilled, so the next operation tries again.
void initialize(Cache& c) {
  c.initialized = false;
  c.deploy_id.clear();
  c.deploy_name.clear();
  c.cores = false;
  c.products.clear();
  c.components.clear();
  for (const char* candidate : impl_cmds) {
    if (const std::string path = platformPath(candidate); isRegularFile(path)) {
      c.impl_cmd = path;
      break;
    }
  }
  std::string answer;
  if (product_popen_execv({c.impl_cmd, "getCacheInfo"}, answer) != 0) {
    return;
  }
  readCacheAnswer(answer, c);
  c.initialized = true;
}

// Runs `read` on the filled cache. The fill runs the program while the lock is held: the lock is
// this library's alone, and a second caller must wait for the one fill rather than start another.
template <typename Read>
auto fromCache(Read read) {
  Cache& c = cache();
  std::scoped_lock guard(c.lock);
  if (!c.initialized) {
    initialize(c);
  }
  return read(c);
}

std::string programPath() {
  return fromCache([](const Cache& c) { return c.impl_cmd; });
}

// The program's answer to `question`, or `fallback` when the answer is empty.
std::string ask(std::vector<std::string> question, const char* fallback = "") {
  question.insert(question.begin(), programPath());
  std::string answer = execCmdReturnsString(std::move(question));
  return answer.empty() ? std::string(fallback) : answer;
}

std::string iproductGetAttribute(const char* product, const char* attribute) {
  return ask({"getAttribute", orEmpty(product), orEmpty(attribute)});
}

int iproductIsItemInList(const char* item, const std::vector<std::string>& list) {
  if (item == nullptr) {
    return 0;
  }
  for (const std::string& name : list) {
    if (name == item) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

int initProductLibrary() {
  Cache& c = cache();
  std::scoped_lock guard(c.lock);
  initialize(c);
  return c.initialized ? 1 : 0;
}

const char* const* getProducts() {
  thread_local NameList result;
  return keep(result, fromCache([](const Cache& c) { return c.products; }));
}

int numberOfProducts() {
  return fromCache([](const Cache& c) { return static_cast<int>(c.products.size()); });
}

int isProductInstalled(const char* name) {
  return fromCache([name](const Cache& c) { return iproductIsItemInList(name, c.products); });
}

const char* const* getComponents() {
  thread_local NameList result;
  return keep(result, fromCache([](const Cache& c) { return c.components; }));
}

int numberOfComponents() {
  return fromCache([](const Cache& c) { return static_cast<int>(c.components.size()); });
}

int isComponentIncluded(const char* name) {
  return fromCache([name](const Cache& c) { return iproductIsItemInList(name, c.components); });
}

const char* getDeploymentID() {
  thread_local std::string result;
  return keep(result, fromCache([](const Cache& c) { return c.deploy_id; }));
}

const char* getDeploymentName() {
  thread_local std::string result;
  return keep(result, fromCache([](const Cache& c) { return c.deploy_name; }));
}

int isDeployedStandalone() {
  return fromCache([](const Cache& c) { return c.cores ? 0 : 1; });
}

int isDeployedCoresident() {
  return fromCache([](const Cache& c) { return c.cores ? 1 : 0; });
}

const char* getProductAttribute(const char* product, const char* attribute) {
  thread_local std::string result;
  return keep(result, iproductGetAttribute(product, attribute));
}

const char* getProductName(const char* product) {
  thread_local std::string result;
  return keep(result, iproductGetAttribute(product, "name"));
}

const char* getProductShortName(const char* product) {
  thread_local std::string result;
  return keep(result, iproductGetAttribute(product, "shortname"));
}

const char* getProductDescription(const char* product) {
  thread_local std::string result;
  return keep(result, iproductGetAttribute(product, "description"));
}

const char* getProductWizard(const char* product) {
  thread_local std::string result;
  return keep(result, iproductGetAttribute(product, "app_wizard"));
}

const char* getProductVersion() {
  thread_local std::string result;
  return keep(result, ask({"getProductVersion"}, kDefaultProductVersion));
}

const char* getActiveProductVersion(const char* argument) {
  thread_local std::string result;
  return keep(result, ask({"getActiveProductVersion", orEmpty(argument)}, kDefaultProductVersion));
}

const char* getInactiveProductVersion(const char* argument) {
  thread_local std::string result;
  return keep(result,
              ask({"getInactiveProductVersion", orEmpty(argument)}, kDefaultProductVersion));
}

const char* getActiveProductUnrest() {
  thread_local std::string result;
  return keep(result, ask({"getActiveProductUnrest"}, "false"));
}

const char* isPatchFileUnrestricted(const char* argument) {
  thread_local std::string result;
  return keep(result, ask({"isPatchFileUnrestricted", orEmpty(argument)}, "false"));
}

const char* getDeploymentInstallConfig(const char* argument) {
  thread_local std::string result;
  return keep(result, ask({"getDeploymentInstallConfig", orEmpty(argument)}));
}

int isValidateNetworkingBypassEnabled() {
  return iproduct_handle_execv({programPath(), "isValidateNetworkingBypassEnabled"}) == 0 ? 1 : 0;
}

}  // namespace platform
