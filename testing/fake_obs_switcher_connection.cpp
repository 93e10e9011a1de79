// The fake's WebSocket side, apart from its requests' answers: Beast's handshake and frame code is the costly part
// to compile, and the answers' JSON the other.

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>

#include "testing/fake_obs_switcher.h"

namespace tavo::testing {
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;
using Json = nlohmann::json;

// One client's socket, served on the fake's own thread.
class FakeOBSSwitcher::Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Keeps a bare reference to the fake, so the fake has to outlive every pending handler of this
  // connection.
  Connection(FakeOBSSwitcher& owner, tcp::socket socket) : owner_(owner), ws_(std::move(socket)) {}

  void start() {
    // Each handler holds a shared_ptr to the connection, which keeps it alive while an operation
    // is pending; after a failed handshake the handler returns and that reference goes.
    ws_.async_accept([self = shared_from_this()](const beast::error_code& error) {
      if (error) return;
      self->ws_.text(true);
      Json hello = {{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}};
      if (!self->owner_.options_.password.empty()) {
        hello["authentication"] = {{"challenge", self->owner_.options_.challenge},
                                   {"salt", self->owner_.options_.salt}};
      }
      self->send(Json{{"op", 0}, {"d", hello}});
      self->read();
    });
  }

  void send(const Json& message) { sendText(message.dump()); }
  void sendText(std::string text) {
    // The front of the queue is the frame being written. A size of 1 after the push means no write
    // was running, so this call starts one; a response followed by two events starts one write and
    // leaves two frames queued. Beast allows only one write at a time.
    writes_.push_back(std::move(text));
    if (writes_.size() == 1) writeNext();
  }

  void closeWith(std::uint16_t code) {
    closing_ = true;
    // With frames still queued the close waits for writeNext's handler, which uses closeCode_ once
    // the queue has drained, so nothing already queued is lost to the close.
    if (writes_.empty()) doClose(code);
    closeCode_ = code;
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](const beast::error_code& error, std::size_t) {
      if (error) return;
      auto frame = beast::buffers_to_string(self->buffer_.data());
      // async_read appends to the buffer, so without this the next frame would arrive glued to
      // this one.
      self->buffer_.consume(self->buffer_.size());
      // Recorded before parsing, so frames that handle() ignores still show up in the lines.
      self->owner_.record(frame);
      self->handle(frame);
      self->read();
    });
  }

  void handle(const std::string& frame) {
    // With exceptions off, bad JSON gives a discarded value, which is dropped without an answer.
    Json message = Json::parse(frame, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    int op = message.value("op", -1);
    const Json d = message.value("d", Json::object());
    if (op == 1) {
      const auto& options = owner_.options_;
      bool accepted =
          options.password.empty() || d.value("authentication", std::string()) ==
                                          expectedAuthentication(options.password, options.salt, options.challenge);
      if (!accepted) {
        closeWith(4009);
        return;
      }
      // A hung OBS neither identifies nor answers.
      identified_ = options.answerIdentify;
      if (identified_) send(Json{{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}});
      return;
    }
    // A request that comes before an accepted Identify gets no reply.
    if (op == 6 && identified_) {
      std::vector<Json> events;
      Json response;
      {
        // Held only while the answer is built from the fake's state; the sends below need just
        // this connection's queue.
        std::lock_guard lock(owner_.mutex_);
        response = owner_.answer(d, events);
      }
      // The response is queued ahead of the events its request caused, so the client sees them in
      // that order.
      send(Json{{"op", 7}, {"d", response}});
      for (auto& event : events) send(Json{{"op", 5}, {"d", event}});
    }
  }

  void writeNext() {
    ws_.async_write(boost::asio::buffer(writes_.front()),
                    [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                      // Popped only now because the buffer given to async_write refers to this
                      // string until the write ends.
                      self->writes_.pop_front();
                      if (error) return;
                      if (!self->writes_.empty()) {
                        self->writeNext();
                      } else if (self->closing_) {
                        self->doClose(self->closeCode_);
                      }
                    });
  }

  void doClose(std::uint16_t code) {
    ws_.async_close(
        websocket::close_reason(static_cast<websocket::close_code>(code), code == 4009 ? "Authentication failed." : ""),
        [self = shared_from_this()](const beast::error_code&) {});
  }

  FakeOBSSwitcher& owner_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> writes_;
  bool identified_ = false;
  bool closing_ = false;
  std::uint16_t closeCode_ = 1000;
};

void FakeOBSSwitcher::accept() {
  // Takes one client and then arms itself again; an error ends the chain.
  acceptor_.async_accept([this](const beast::error_code& error, tcp::socket socket) {
    if (error) return;
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // answers go out at once, as OBS's do
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    {
      std::lock_guard lock(mutex_);
      // The newest client replaces the previous one as the target of the fake's sendText.
      connection_ = connection;
      ++connections_;
    }
    connection->start();
    accept();
  });
}

void FakeOBSSwitcher::sendText(std::string text) {
  // Posted to the context so that the write queue, which has no lock, is used only from its
  // handlers. The text is dropped when no client has connected yet.
  boost::asio::post(context_, [this, text = std::move(text)]() mutable {
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      connection = connection_;
    }
    if (connection) connection->sendText(std::move(text));
  });
}

}  // namespace tavo::testing
