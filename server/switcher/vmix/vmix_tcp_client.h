#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "core/mutex.h"
#include "core/logging.h"
#include "switcher/switcher_io.h"

namespace tavo::switcher::vmix {

enum class VMixResponseStatus { OK, ERROR, NONE };  // NONE: the reply announced a data block instead

std::string_view toString(VMixResponseStatus status);

// One reply of vMix: its command token, the status, the rest of the line, and the data block when one followed.
struct VMixResponse {
  std::string command;
  VMixResponseStatus status = VMixResponseStatus::NONE;
  std::optional<std::string> response;
  std::optional<std::string> data;

  bool operator==(const VMixResponse&) const = default;
  // "VMixResponse[command=XML, status=NONE, response=null, data=...]"
  std::string toString() const;
};

// One call of a vMix function with its named parameters.
struct VMixFunction {
  std::string functionName;
  std::map<std::string, std::string> parameters;

  bool operator==(const VMixFunction&) const = default;
  // "Input=Camera+1&Mix=0": form-URL encoding of the ISO-8859-1 bytes, so the request stays one line.
  std::string encodeParameters() const;
  std::string toString() const;
};

// Frames one reply line; none (after an ERROR log line) for a line of fewer than two tokens. `dataLength` is set
// when the second token announces a data block, which the caller then reads.
std::optional<VMixResponse> parseReplyLine(const std::string& line, std::optional<std::int64_t>& dataLength);

// One TCP connection to vMix's text API. Requests are queued and written on the switcher I/O thread in order;
// replies are read there asynchronously and handed to the driver one at a time.
//
// vMix answers the requests of a connection in the order they came, so the replies of the two requests that get
// one of their own, FUNCTION and XML, are matched by order against one queue of both. A missing or garbled
// FUNCTION reply counts as not answered: the next state reply (XML) shows that vMix has answered everything sent
// before its request, and a function still waiting then is failed as not answered, so the order is right again.
// An extra FUNCTION reply that arrives while a state request is the oldest one waiting answers nothing and is
// dropped; one that arrives while a function waits cannot be told from that function's reply. A state request
// that vMix leaves unanswered for kStateReplyLostAfter while later replies come counts as lost.
// The vMix driver makes one per connection and closes it on disconnect.
class VMixTcpClient : public std::enable_shared_from_this<VMixTcpClient> {
 public:
  struct Handlers {
    std::function<void(const VMixResponse&)> onResponse;  // on the I/O thread, in arrival order
    std::function<void()> onEnd;                          // once, when the connection has ended
  };

  // Connects within kConnectTimeout (the switcher errors of connectTcp) and starts reading.
  static std::shared_ptr<VMixTcpClient> connect(SwitcherIo& io, const std::string& host, int port, Handlers handlers);
  ~VMixTcpClient();

  // Queues `line` and CR LF. std::invalid_argument for a line holding CR or LF; NotConnectedError once closed.
  void send(const std::string& line);
  void sendFunction(const VMixFunction& function);
  // sendFunction, answering vMix's FUNCTION reply to it (OK or ER). The future fails with SwitcherTimeoutError
  // when vMix answered a later request first, and with SwitcherIoError when the connection ends before the reply;
  // a reply that comes after nobody waits any more is dropped.
  std::future<VMixResponse> callFunction(const VMixFunction& function);
  // "ACTS Overlay<n>"; std::invalid_argument "Overlay must be positive" below 1.
  void requestOverlayState(int overlay);
  // Ends the connection; onEnd follows on the I/O thread.
  void close();

  static constexpr std::chrono::milliseconds kConnectTimeout{2000};
  // A reply line longer than this is dropped, except that a FUNCTION reply still answers its function, with its
  // text cut to kMaxCutReplyTextBytes; a data block longer than kMaxDataBytes ends the connection.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  static constexpr std::size_t kMaxCutReplyTextBytes = 1024;
  static constexpr std::size_t kMaxDataBytes = 16 * 1024 * 1024;
  // Requests whose reply is still due beyond this many are forgotten, oldest first: a vMix that never answers
  // would otherwise let the framer's pans pile up.
  static constexpr std::size_t kMaxUnanswered = 1024;
  // vMix answers a state request within milliseconds; one this old when a later FUNCTION reply comes was lost.
  static constexpr std::chrono::milliseconds kStateReplyLostAfter{2000};

 private:
  using FunctionReply = std::shared_ptr<std::promise<VMixResponse>>;
  // What a request written to vMix is answered with.
  enum class Answer { NONE, FUNCTION, STATE };  // NONE: no reply of its own (subscriptions, overlay states)
  // A request that gets a reply of its own and has not had it yet.
  struct Unanswered {
    Answer answer = Answer::FUNCTION;
    FunctionReply reply;  // null where nobody waits for it
    std::chrono::steady_clock::time_point sent;
  };

  VMixTcpClient(SwitcherIo& io, boost::asio::ip::tcp::socket socket, Handlers handlers);
  void readMore();
  void consume();
  // At the end of the stream: what is left of a data block or a last line without LF.
  void consumeLast();
  // A line longer than kMaxLineBytes, of which `head` is the start: a FUNCTION reply still answers.
  void consumeLongLine(std::string head);
  // Queues one request; its entry in `unanswered_` goes in with it, so both keep the order of the wire.
  void queue(const std::string& line, Answer answer, FunctionReply reply);
  void deliver(const VMixResponse& reply);
  void answerFunction(const VMixResponse& reply);
  void answerState();
  void writeNext();
  void end();

  SwitcherIo& io_;
  boost::asio::ip::tcp::socket socket_;  // used on the I/O thread only
  Handlers handlers_;
  // On the I/O thread only.
  std::string input_;
  std::array<char, 8192> buffer_{};
  std::optional<VMixResponse> awaitingData_;
  std::size_t dataLength_ = 0;
  bool droppingLine_ = false;
  bool ended_ = false;
  bool writing_ = false;
  std::deque<std::string> writes_;
  std::deque<Unanswered> unanswered_;  // oldest first
  // Shared with callers.
  core::Mutex mutex_;
  bool closed_ TAVO_GUARDED_BY(mutex_) = false;
  core::Logger logger_{"tavo.switcher.vmix"};
};

}  // namespace tavo::switcher::vmix

namespace tavo::core {

template <>
struct EnumNames<switcher::vmix::VMixResponseStatus> {
  static constexpr std::string_view kTypeName = "VMixResponseStatus";
  static constexpr std::array kValues{std::pair{switcher::vmix::VMixResponseStatus::OK, std::string_view("OK")},
                                      std::pair{switcher::vmix::VMixResponseStatus::ERROR, std::string_view("ERROR")},
                                      std::pair{switcher::vmix::VMixResponseStatus::NONE, std::string_view("NONE")}};
};

}  // namespace tavo::core
