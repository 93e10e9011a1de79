// A stand-in for the server program in the launcher's tests. It plays one section of the script named by
// FAKE_SERVER_SCRIPT per start (the starts are counted in "<script>.count"; past the last section the last one
// plays again). Sections are separated by lines "---"; each line is one command:
//   print TEXT | print-cr TEXT | print-crlf TEXT | print-raw TEXT   a console line ended by LF, CR, CR LF, nothing
//   startline        the start line with the http.port and http.ssl-port of the environment
//   error TEXT       an ERROR line of the server's log layout
//   long N           a line of N letters
//   sleep MS | exit N | segv | ignore-term | wait (until a signal)
//   grandchild MS    a child process that keeps stdout open for MS milliseconds
//   env FILE         the environment into FILE, one entry a line
//   shutdown 204|401|hang   serve POST /api/system/shutdown on 127.0.0.1:http.port: answer 204 and exit 0,
//                    answer 401, or take the request and never answer. Request lines and headers go to
//                    "<script>.requests".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::mutex outputMutex;

void emit(const std::string& text) {
  std::lock_guard lock(outputMutex);
  ::write(STDOUT_FILENO, text.data(), text.size());
}

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::string logPrefix(const char* level) {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return std::string(stamp) + ",000 [" + std::to_string(::getpid()) + "] " + level + " [tavo.app] (main) ";
}

int nextStart(const std::string& script) {
  int count = 0;
  std::ifstream(script + ".count") >> count;
  std::ofstream(script + ".count", std::ios::trunc) << count + 1;
  return count;
}

std::vector<std::vector<std::string>> readSections(const std::string& script) {
  std::vector<std::vector<std::string>> sections(1);
  std::ifstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "---") {
      sections.emplace_back();
    } else if (!line.empty()) {
      sections.back().push_back(line);
    }
  }
  return sections;
}

void record(const std::string& script, const std::string& text) {
  std::ofstream(script + ".requests", std::ios::app) << text;
}

void serveShutdown(const std::string& script, const std::string& mode) {
  int port = std::atoi(envOr("http.port", "8080").c_str());
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
    emit(logPrefix("ERROR") + "One or more of the following ports are in use: " + std::to_string(port) + "\n");
    std::_Exit(1);
  }
  std::thread([listener, script, mode] {
    while (true) {
      int connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0) return;
      std::string head;
      char buffer[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        auto n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      record(script, head.substr(0, head.find("\r\n\r\n") + 2) + "\n");
      if (mode == "hang") continue;  // the connection stays open, unanswered
      std::string answer = mode == "401" ? "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                                           "Content-Length: 0\r\nConnection: close\r\n\r\n"
                                         : "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(connection);
      if (mode != "401") {
        emit(logPrefix("INFO ") + "Shutdown REST endpoint called\n");
        std::_Exit(0);
      }
    }
  }).detach();
}

void run(const std::string& script, const std::string& command) {
  auto blank = command.find(' ');
  auto verb = command.substr(0, blank);
  auto argument = blank == std::string::npos ? std::string() : command.substr(blank + 1);
  if (verb == "print")
    emit(argument + "\n");
  else if (verb == "print-cr")
    emit(argument + "\r");
  else if (verb == "print-crlf")
    emit(argument + "\r\n");
  else if (verb == "print-raw")
    emit(argument);
  else if (verb == "startline") {
    emit(logPrefix("INFO ") + "TavoSuite 1.3.2.1 release started in 0.842s. Listening on: http://0.0.0.0:" +
         envOr("http.port", "8080") + " and https://0.0.0.0:" + envOr("http.ssl-port", "8443") + "\n");
  } else if (verb == "error")
    emit(logPrefix("ERROR") + argument + "\n");
  else if (verb == "long")
    emit(std::string(std::stoul(argument), 'x') + "\n");
  else if (verb == "sleep")
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
  else if (verb == "exit")
    std::_Exit(std::stoi(argument));
  else if (verb == "segv") {
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
  } else if (verb == "ignore-term")
    ::signal(SIGTERM, SIG_IGN);
  else if (verb == "wait")
    while (true) ::pause();
  else if (verb == "grandchild") {
    if (::fork() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
      std::_Exit(0);
    }
  } else if (verb == "env") {
    std::ofstream out(argument);
    for (char** entry = environ; *entry != nullptr; ++entry) out << *entry << "\n";
  } else if (verb == "shutdown")
    serveShutdown(script, argument);
  else {
    std::cerr << "fake server: unknown command " << command << "\n";
    std::_Exit(99);
  }
}

}  // namespace

int main() {
  const char* script = std::getenv("FAKE_SERVER_SCRIPT");
  if (script == nullptr) {
    std::cerr << "fake server: FAKE_SERVER_SCRIPT is not set\n";
    return 98;
  }
  auto sections = readSections(script);
  auto start = static_cast<std::size_t>(nextStart(script));
  const auto& section = sections[std::min(start, sections.size() - 1)];
  for (const auto& command : section) run(script, command);
  return 0;
}
