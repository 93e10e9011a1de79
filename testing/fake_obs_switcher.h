#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavo::testing {

// OBS Studio's obs-websocket 5 server on 127.0.0.1, one client at a time. It greets with a Hello (with an
// authentication challenge when it has a password), accepts an Identify whose authentication it computes itself
// and closes with 4009 otherwise; it has scenes "Scene 1" to "Scene 3", studio mode off, answers requests with
// RequestResponse (unknown scene: result false, code 600) and sends the event of each change. Every text frame it
// receives is recorded as one line.
class FakeOBSSwitcher {
 public:
  struct Options {
    std::uint16_t port = 0;
    std::string password;  // empty: no authentication
    std::string salt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
    std::string challenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";
    bool answerIdentify = true;  // false: never identifies, as a hung OBS
  };

  explicit FakeOBSSwitcher(Options options);
  FakeOBSSwitcher() : FakeOBSSwitcher(Options{}) {}
  ~FakeOBSSwitcher();
  FakeOBSSwitcher(const FakeOBSSwitcher&) = delete;
  FakeOBSSwitcher& operator=(const FakeOBSSwitcher&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> lines() const;
  bool awaitLines(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
  // The received frames parsed; the Identify and each Request.
  std::vector<nlohmann::json> messages() const;
  // Sends an Event (op 5) to the client.
  void sendEvent(const std::string& type, const nlohmann::json& data);
  // Sends one text frame as it is.
  void sendText(std::string text);
  void setStudioMode(bool on);
  int connections() const;

  // Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)), as OBS checks it.
  static std::string expectedAuthentication(const std::string& password, const std::string& salt,
                                            const std::string& challenge);

 private:
  class Connection;

  void accept();
  nlohmann::json answer(const nlohmann::json& request, std::vector<nlohmann::json>& events);
  void record(const std::string& frame);

  const Options options_;
  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> lines_;
  std::shared_ptr<Connection> connection_;
  int connections_ = 0;
  std::vector<std::string> scenes_{"Scene 1", "Scene 2", "Scene 3"};
  std::string programScene_ = "Scene 1";
  std::string previewScene_ = "Scene 2";
  bool studioMode_ = false;
  bool recording_ = false;
  bool streaming_ = false;
  std::thread thread_;
};

}  // namespace tavo::testing
