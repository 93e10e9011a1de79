/*
 * Speaks vMix's line protocol over one TCP socket and matches replies to requests. Callers on
 * other threads queue lines; writing, reading and matching then run in handlers on the io context,
 * which touch their state without a lock, so these handlers must not overlap. The mutex covers
 * just the closed flag that callers check. Replies carry no request number, so function and state
 * requests are kept in the order sent: a FUNCTION reply answers the oldest one, and a state reply
 * also fails the functions sent before its request. Every reply that could be parsed then goes to
 * the response handler, and the end of the connection is reported once.
 */
#include "switcher/vmix/vmix_tcp_client.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <stdexcept>

#include "switcher/latin1.h"
#include "switcher/switcher_errors.h"
#include "switcher/tcp_connect.h"

namespace tavo::switcher::vmix {
namespace {

// Encodes the Latin-1 bytes of the text, not its UTF-8 bytes: é is the one byte E9 and becomes
// %E9. Letters, digits and . - * _ stay as they are, and a space becomes +.
std::string formEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char raw : toLatin1(text)) {
    auto c = static_cast<unsigned char>(raw);
    // isalnum() may accept bytes above 0x7F in some locales, and those have to be escaped, hence
    // the second test. It also needs a non-negative value, which is why the byte is made unsigned
    // first.
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '.' || c == '-' || c == '*' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string functionLine(const VMixFunction& function) {
  return "FUNCTION " + function.functionName + " " + function.encodeParameters();
}

SwitcherIoError endedError() {
  return SwitcherIoError("The connection to vMix ended before it answered");
}

// Requests sent without a caller waiting have no promise, so there is nothing to fail for them.
void fail(const std::shared_ptr<std::promise<VMixResponse>>& reply, std::exception_ptr error) {
  if (reply) reply->set_exception(std::move(error));
}

// At most `bytes` of `text`, cut before a UTF-8 character that would not fit whole.
std::string cutText(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte to be dropped; while it is a continuation byte, the cut would
  // split a character, so it moves back. With "aé" and 2 bytes, text[2] is the second byte of é,
  // the cut moves to 1 and the result is "a...".
  auto end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "...";
}

const core::Logger& log() {
  static const core::Logger logger("tavo.switcher.vmix");
  return logger;
}

}  // namespace

std::string_view toString(VMixResponseStatus status) {
  return core::enumName(status, "NONE");
}

std::string VMixResponse::toString() const {
  return "VMixResponse[command=" + command + ", status=" + std::string(vmix::toString(status)) +
         ", response=" + response.value_or("null") + ", data=" + data.value_or("null") + "]";
}

std::string VMixFunction::encodeParameters() const {
  std::string encoded;
  for (const auto& [key, value] : parameters) {
    if (!encoded.empty()) encoded += '&';
    encoded += formEncode(key) + "=" + formEncode(value);
  }
  return encoded;
}

std::string VMixFunction::toString() const {
  std::string map = "{";
  for (const auto& [key, value] : parameters) map += (map.size() > 1 ? ", " : "") + key + "=" + value;
  return "VMixFunction{functionName='" + functionName + "', parameters=" + map + "}}";
}

// Understands two forms. "TALLY OK 012" gives the command, the status and the response "012" and
// leaves dataLength empty. "XML 1234" gives the status NONE and sets dataLength to 1234, which
// tells the caller that a block of that many bytes follows. A line that fits neither is logged and
// gives nullopt.
std::optional<VMixResponse> parseReplyLine(const std::string& raw, std::optional<std::int64_t>& dataLength) {
  dataLength.reset();
  std::string_view line = raw;
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32) line.remove_prefix(1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.remove_suffix(1);
  auto first = line.find(' ');
  if (line.empty() || first == std::string_view::npos) {
    log().error("Invalid response received: %s", raw);
    return std::nullopt;
  }
  VMixResponse reply;
  reply.command = std::string(line.substr(0, first));
  auto rest = line.substr(first + 1);
  auto second = rest.find(' ');
  auto token = rest.substr(0, second);
  if (second != std::string_view::npos) reply.response = std::string(rest.substr(second + 1));
  if (token == "OK" || token == "ER") {
    reply.status = token == "OK" ? VMixResponseStatus::OK : VMixResponseStatus::ERROR;
    return reply;
  }
  std::int64_t length = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), length);
  // The number must fill the whole token, so "12a" is rejected although its start parses. A minus
  // sign does parse, which leaves negative lengths to the next check.
  if (token.empty() || error != std::errc() || end != token.data() + token.size() || length > INT32_MAX ||
      length < INT32_MIN) {
    log().error("Failed to parse data length: %s", std::string(token));
    return std::nullopt;
  }
  if (length < 0) {
    log().error("Data length cannot be smaller than zero: %s", std::string(token));
    return std::nullopt;
  }
  reply.status = VMixResponseStatus::NONE;
  dataLength = length;
  return reply;
}

std::shared_ptr<VMixTcpClient> VMixTcpClient::connect(SwitcherIo& io, const std::string& host, int port,
                                                      Handlers handlers) {
  // Connects on the caller's thread, so a failure or a timeout is thrown from here before a client
  // exists.
  auto socket = connectTcp(io, host, port, kConnectTimeout);
  std::shared_ptr<VMixTcpClient> client(new VMixTcpClient(io, std::move(socket), std::move(handlers)));
  // The read handler calls shared_from_this(), which needs an owning shared_ptr, so reading starts
  // here and not in the constructor.
  boost::asio::post(io.context(), [client] { client->readMore(); });
  return client;
}

VMixTcpClient::VMixTcpClient(SwitcherIo& io, boost::asio::ip::tcp::socket socket, Handlers handlers)
    : io_(io), socket_(std::move(socket)), handlers_(std::move(handlers)) {}

// Pending handlers hold the client, so this runs after the last of them is gone. It does not call
// onEnd.
VMixTcpClient::~VMixTcpClient() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void VMixTcpClient::readMore() {
  if (ended_) return;
  socket_.async_read_some(boost::asio::buffer(buffer_),
                          [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                            if (error) {
                              // An orderly close may leave a last reply without its line end,
                              // which is still delivered; after another error the remaining bytes
                              // are dropped.
                              if (error == boost::asio::error::eof) self->consumeLast();
                              self->end();
                              return;
                            }
                            self->input_.append(self->buffer_.data(), size);
                            self->consume();
                            self->readMore();
                          });
}

// Takes as many complete replies from the input as it holds, switching between lines and counted
// data blocks. What is incomplete stays in the input until the next read.
void VMixTcpClient::consume() {
  for (;;) {
    if (ended_) return;
    if (awaitingData_) {
      // A block is delivered whole. One of length 0 passes at once with empty data.
      if (input_.size() < dataLength_) return;
      awaitingData_->data = input_.substr(0, dataLength_);
      input_.erase(0, dataLength_);
      auto reply = std::move(*awaitingData_);
      // Moving the value out leaves the optional set, so without this reset the next bytes would
      // be taken for another block.
      awaitingData_.reset();
      deliver(reply);
      continue;
    }
    auto lineEnd = input_.find('\n');
    if (lineEnd == std::string::npos) {
      if (input_.size() > kMaxLineBytes) {
        // The first piece may hold a FUNCTION reply that somebody waits for, so it is looked at
        // once; further pieces of the same line are thrown away, which keeps the input bounded.
        if (!droppingLine_) consumeLongLine(std::exchange(input_, {}));
        droppingLine_ = true;
        input_.clear();
      }
      return;
    }
    std::string line = input_.substr(0, lineEnd);
    input_.erase(0, lineEnd + 1);
    // This is the tail of a line already dropped, and its end brings the parser back to normal
    // lines.
    if (std::exchange(droppingLine_, false)) continue;
    if (line.size() > kMaxLineBytes) {
      consumeLongLine(std::move(line));
      continue;
    }
    std::erase(line, '\r');
    std::optional<std::int64_t> length;
    auto reply = parseReplyLine(line, length);
    if (!reply) continue;
    if (!length) {
      deliver(*reply);
      continue;
    }
    // Ends the connection instead of buffering a block of this size in memory.
    if (static_cast<std::uint64_t>(*length) > kMaxDataBytes) {
      logger_.error("vMix announced a data block of %lld bytes, more than %zu: closing the connection",
                    static_cast<long long>(*length), kMaxDataBytes);
      end();
      return;
    }
    awaitingData_ = std::move(*reply);
    dataLength_ = static_cast<std::size_t>(*length);
  }
}

// Called at the end of the stream, after consume() has taken all complete replies, so what is left
// is part of a block or one unfinished line.
void VMixTcpClient::consumeLast() {
  if (ended_) return;
  if (awaitingData_) {
    // A block cut short by the end of the stream carries the bytes that came.
    awaitingData_->data = std::exchange(input_, {});
    auto reply = std::move(*awaitingData_);
    awaitingData_.reset();
    deliver(reply);
    return;
  }
  if (input_.empty() || droppingLine_) return;
  // The end of the stream ends the last line; a block it announces has nothing more to come.
  std::string line = std::exchange(input_, {});
  std::erase(line, '\r');
  std::optional<std::int64_t> length;
  auto reply = parseReplyLine(line, length);
  if (!reply) return;
  if (length) reply->data = "";
  deliver(*reply);
}

void VMixTcpClient::consumeLongLine(std::string head) {
  logger_.warn("Dropping a vMix reply line longer than %zu bytes", kMaxLineBytes);
  // The head may be a whole line that arrived in one read, so it is shortened before parsing.
  head.resize(std::min(head.size(), kMaxLineBytes));
  std::erase(head, '\r');
  auto first = head.find_first_not_of(" \t");
  if (first == std::string::npos || head.compare(first, 9, "FUNCTION ") != 0) return;
  // Its function would otherwise count as not answered, and vMix's reason be lost.
  std::optional<std::int64_t> length;
  auto reply = parseReplyLine(head, length);
  if (!reply || length) return;
  if (reply->response) reply->response = cutText(std::move(*reply->response), kMaxCutReplyTextBytes);
  deliver(*reply);
}

// Settles the waiting request first and then informs the handler, which also sees replies that
// answered no request.
void VMixTcpClient::deliver(const VMixResponse& reply) {
  if (reply.command == "FUNCTION") {
    answerFunction(reply);
  } else if (reply.command == "XML") {
    answerState();
  }
  if (handlers_.onResponse) handlers_.onResponse(reply);
}

void VMixTcpClient::answerFunction(const VMixResponse& reply) {
  // A FUNCTION reply while nothing is waiting (one vMix sends by itself) answers nothing.
  const auto now = std::chrono::steady_clock::now();
  // A state request whose reply got lost would otherwise stay in front, and the FUNCTION replies
  // behind it would be taken for surplus ones.
  while (!unanswered_.empty() && unanswered_.front().answer == Answer::STATE &&
         now - unanswered_.front().sent > kStateReplyLostAfter) {
    unanswered_.pop_front();
  }
  if (unanswered_.empty()) return;
  if (unanswered_.front().answer != Answer::FUNCTION) {
    // vMix answers a state request before any function sent after it: this is a second reply to a function.
    TAVO_LOG_DEBUG(logger_, "Dropping a FUNCTION reply that answers no request: %s", reply.toString());
    return;
  }
  auto waiting = std::move(unanswered_.front().reply);
  unanswered_.pop_front();
  // A function sent without a waiting caller has no promise, but its reply still uses up its place
  // in the queue.
  if (waiting) waiting->set_value(reply);
}

void VMixTcpClient::answerState() {
  // The oldest state request waiting, unless it has waited so long that its reply was lost and a later one waits.
  const auto now = std::chrono::steady_clock::now();
  auto state = unanswered_.end();
  for (auto request = unanswered_.begin(); request != unanswered_.end(); ++request) {
    if (request->answer != Answer::STATE) continue;
    state = request;
    // Stops at the first state request that is recent enough. With an old request, a function and
    // a recent request queued, the recent one is chosen and the function between them fails. If
    // all are old, the last one is taken.
    if (now - request->sent <= kStateReplyLostAfter) break;
  }
  if (state == unanswered_.end()) return;  // a state nothing asked for
  // vMix has answered everything sent before this request: a function still waiting lost its reply.
  for (auto request = unanswered_.begin(); request != state; ++request) {
    fail(request->reply, std::make_exception_ptr(SwitcherTimeoutError("it answered a later request first")));
  }
  // Removes the answered state request together with everything sent before it.
  unanswered_.erase(unanswered_.begin(), std::next(state));
}

// A read error, a write error, an oversized block and close() all lead here, and the flag makes
// the later calls do nothing, so onEnd runs once.
void VMixTcpClient::end() {
  if (ended_) return;
  ended_ = true;
  {
    core::MutexLock lock(mutex_);
    closed_ = true;
  }
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  // Fails the waiting calls at once, so that their callers do not have to sit out their timeout.
  for (auto& waiting : std::exchange(unanswered_, {})) fail(waiting.reply, std::make_exception_ptr(endedError()));
  if (handlers_.onEnd) handlers_.onEnd();
}

void VMixTcpClient::send(const std::string& line) {
  // A state request is recognised by its exact text and takes a place in the queue. Other lines,
  // such as subscriptions, are not matched to their replies.
  queue(line, line == "XML" ? Answer::STATE : Answer::NONE, nullptr);
}

void VMixTcpClient::queue(const std::string& line, Answer answer, FunctionReply reply) {
  // A line break would make two requests out of one, and the second would have no entry to match
  // its reply.
  if (line.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("A vMix request must be one line");
  }
  {
    core::MutexLock lock(mutex_);
    if (closed_) throw NotConnectedError("Not connected (writer is null)");
  }
  boost::asio::post(io_.context(), [self = shared_from_this(), bytes = toLatin1(line) + "\r\n", answer,
                                    reply = std::move(reply)]() mutable {
    // The connection may end between the check above and this handler, so the promise is failed
    // here instead of being left open.
    if (self->ended_) {
      fail(reply, std::make_exception_ptr(endedError()));
      return;
    }
    if (answer != Answer::NONE) {
      // Recorded in the same handler that queues the bytes and before they are written, so the
      // order matches the order on the wire and a reply cannot arrive ahead of its entry.
      self->unanswered_.push_back({answer, std::move(reply), std::chrono::steady_clock::now()});
      // Bounds the queue when vMix stops answering: the oldest request gives way, and its caller
      // gets an error.
      if (self->unanswered_.size() > kMaxUnanswered) {
        fail(self->unanswered_.front().reply,
             std::make_exception_ptr(SwitcherIoError("vMix left too many requests unanswered")));
        self->unanswered_.pop_front();
      }
    }
    self->writes_.push_back(std::move(bytes));
    if (!self->writing_) self->writeNext();
  });
}

void VMixTcpClient::writeNext() {
  if (writes_.empty() || ended_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The buffer refers to the string at the front, which therefore stays queued until the write is
  // done. One write runs at a time, as a second one could mix its bytes into the first.
  boost::asio::async_write(socket_, boost::asio::buffer(writes_.front()),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                             self->writes_.pop_front();
                             // A broken connection shows as the end of the replies.
                             if (error) {
                               self->end();
                               return;
                             }
                             self->writeNext();
                           });
}

void VMixTcpClient::sendFunction(const VMixFunction& function) {
  // Counted as a function without a promise, so that its reply is not handed to a later call that
  // waits.
  queue(functionLine(function), Answer::FUNCTION, nullptr);
}

// A refusal by vMix arrives as a normal value with the status ERROR. The future throws when the
// connection ends, the request is pushed out of the queue or a later state request is answered
// first. It sets no time limit; the caller has to.
std::future<VMixResponse> VMixTcpClient::callFunction(const VMixFunction& function) {
  auto reply = std::make_shared<std::promise<VMixResponse>>();
  auto answer = reply->get_future();
  queue(functionLine(function), Answer::FUNCTION, std::move(reply));
  return answer;
}

void VMixTcpClient::requestOverlayState(int overlay) {
  if (overlay < 1) throw std::invalid_argument("Overlay must be positive");
  send("ACTS Overlay" + std::to_string(overlay));
}

// Further sends are refused from here on, while the socket is closed later on the io context.
// Waiting calls fail and onEnd runs there, possibly after this has returned.
void VMixTcpClient::close() {
  {
    core::MutexLock lock(mutex_);
    closed_ = true;
  }
  boost::asio::post(io_.context(), [self = shared_from_this()] { self->end(); });
}

}  // namespace tavo::switcher::vmix
