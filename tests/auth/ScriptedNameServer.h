// A scripted name server on UDP port 53 of a loopback address, for the answers a test's resolver
// must get: A and AAAA questions answered from a table of names, a name it does not hold answered
// NXDOMAIN, and a server that answers no AAAA question, or none at all, though it reads them; told
// so, it answers the next lookups NXDOMAIN whatever name they ask for, as a name not yet held. It
// speaks just enough DNS for a stub resolver: one question per message, its answer records after
// the question, no compression but the pointer to that question. Its thread is stopped and joined
// when the object ends, every wait of it bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qtftp::test {

class ScriptedNameServer {
 public:
  struct Script {
    // Each name it holds (lower case, no final dot) with its addresses, IPv4 and IPv6 ones
    // (numeric texts) in the order they are answered.
    std::map<std::string, std::vector<std::string>> names;
    bool silent = false;        // reads every question and answers none
    bool silentOnAaaa = false;  // answers A questions and no AAAA one
  };

  ScriptedNameServer(const std::string& address, Script script) : m_script(std::move(script)) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    if (m_socket < 0 || ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
      m_error = "name server on " + address + ": " + std::strerror(errno);
      return;
    }
    m_thread = std::thread([this] { serve(); });
  }
  ~ScriptedNameServer() {
    m_stop = true;
    if (m_thread.joinable()) {
      m_thread.join();
    }
    if (m_socket >= 0) {
      ::close(m_socket);
    }
  }
  ScriptedNameServer(const ScriptedNameServer&) = delete;
  ScriptedNameServer& operator=(const ScriptedNameServer&) = delete;

  bool ready() const { return m_thread.joinable(); }
  const std::string& error() const { return m_error; }

  // The next `lookups` questions of each type, A and AAAA, are answered NXDOMAIN, whatever name
  // they ask for: a lookup finds nothing, and the one after it finds what the table holds.
  void answerUnknown(int lookups) {
    std::scoped_lock guard(m_mutex);
    m_unknown[kTypeA] = lookups;
    m_unknown[kTypeAaaa] = lookups;
  }

  // The questions received, as "<name> A" or "<name> AAAA" (any other type by its number).
  std::vector<std::string> questions() const {
    std::scoped_lock guard(m_mutex);
    return m_questions;
  }

 private:
  static constexpr uint16_t kTypeA = 1;
  static constexpr uint16_t kTypeAaaa = 28;
  static constexpr std::size_t kHeader = 12;

  struct Question {
    std::string name;  // lower case, labels joined by dots
    uint16_t type = 0;
    std::size_t end = 0;  // where the question ends in the message
  };

  void serve() {
    while (!m_stop) {
      pollfd waited{m_socket, POLLIN, 0};
      if (::poll(&waited, 1, 50) != 1) {
        continue;
      }
      unsigned char message[512];
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const ssize_t got = ::recvfrom(m_socket, message, sizeof message, 0,
                                     reinterpret_cast<sockaddr*>(&peer), &length);
      if (got <= 0) {
        continue;
      }
      const std::optional<Question> question = questionOf(message, static_cast<std::size_t>(got));
      if (!question) {
        continue;
      }
      bool unknown = false;
      {
        std::scoped_lock guard(m_mutex);
        m_questions.push_back(question->name + " " + typeName(question->type));
        if (int& left = m_unknown[question->type]; left > 0) {
          --left;
          unknown = true;
        }
      }
      if (m_script.silent || (m_script.silentOnAaaa && question->type == kTypeAaaa)) {
        continue;
      }
      const std::vector<unsigned char> answer = answerTo(message, *question, unknown);
      ::sendto(m_socket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer),
               length);
    }
  }

  static std::string typeName(uint16_t type) {
    return type == kTypeA ? "A" : type == kTypeAaaa ? "AAAA" : std::to_string(type);
  }

  // The first question of a query of `size` bytes; none when it is no query or cut short.
  static std::optional<Question> questionOf(const unsigned char* message, std::size_t size) {
    if (size < kHeader || (message[2] & 0x80) != 0 || message[4] != 0 || message[5] == 0) {
      return std::nullopt;
    }
    Question question;
    std::size_t at = kHeader;
    while (at < size && message[at] != 0) {
      const std::size_t label = message[at];
      if (label > 63 || at + 1 + label >= size) {
        return std::nullopt;
      }
      if (!question.name.empty()) {
        question.name += '.';
      }
      for (std::size_t i = 0; i < label; ++i) {
        question.name += static_cast<char>(std::tolower(message[at + 1 + i]));
      }
      at += 1 + label;
    }
    if (at + 5 > size) {
      return std::nullopt;
    }
    question.type = static_cast<uint16_t>(message[at + 1] << 8 | message[at + 2]);
    question.end = at + 5;
    return question;
  }

  // The answer to `question`: its addresses of the type asked, none (NODATA) when the name holds
  // none of that type, NXDOMAIN when the server does not hold the name or is to answer `unknown`.
  std::vector<unsigned char> answerTo(const unsigned char* query, const Question& question,
                                      bool unknown) const {
    std::vector<unsigned char> answer(query, query + question.end);
    answer[2] = static_cast<unsigned char>(0x84 | (query[2] & 0x01));  // QR, AA, the query's RD
    answer[3] = 0x80;                                                  // RA, no error
    answer[4] = 0;                                                     // the one question answered
    answer[5] = 1;
    std::fill(answer.begin() + 6, answer.begin() + kHeader, 0);
    const auto held = m_script.names.find(question.name);
    if (unknown || held == m_script.names.end()) {
      answer[3] |= 3;  // NXDOMAIN
      return answer;
    }
    uint16_t records = 0;
    for (const std::string& text : held->second) {
      unsigned char bytes[16];
      const bool six = text.find(':') != std::string::npos;
      if ((six ? kTypeAaaa : kTypeA) != question.type ||
          ::inet_pton(six ? AF_INET6 : AF_INET, text.c_str(), bytes) != 1) {
        continue;
      }
      const unsigned char size = six ? 16 : 4;
      // The name as a pointer to the question's, the type, class IN, 60 s to live, the address.
      const unsigned char record[] = {
          0xc0, 0x0c, 0, static_cast<unsigned char>(question.type), 0, 1, 0, 0, 0, 60, 0, size};
      answer.insert(answer.end(), std::begin(record), std::end(record));
      answer.insert(answer.end(), bytes, bytes + size);
      ++records;
    }
    answer[6] = static_cast<unsigned char>(records >> 8);
    answer[7] = static_cast<unsigned char>(records & 0xff);
    return answer;
  }

  // Constant after construction.
  const Script m_script;

  int m_socket = -1;
  std::string m_error;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_questions;  // guarded by m_mutex
  std::map<uint16_t, int>
      m_unknown;  // guarded by m_mutex: by type, questions still to answer NXDOMAIN
  std::thread m_thread;
};

}  // namespace qtftp::test
