#pragma once

#include <memory>
#include <string>

#include "ptz/panasonic/panasonic_ptz_client.h"
#include "runtime/stream.h"

namespace tavo::ptz::panasonic {

// The base of every Panasonic command: a command object is sent at most once, and the camera's reply is
// handed to the object (receiveResponse) to check and parse before the caller sees it. Callers make a new
// object for each request, hold it in a std::shared_ptr and read its parsed values once the stream delivered.
class PanasonicPTZCommand : public std::enable_shared_from_this<PanasonicPTZCommand> {
 public:
  virtual ~PanasonicPTZCommand() = default;

  virtual std::string getCommand() const = 0;
  virtual PanasonicPTZCommandEndpoint getEndpoint() const = 0;
  // Runs on the thread that delivers the reply. A wrong or error reply is logged, never thrown.
  virtual void receiveResponse(const std::string& reply) = 0;

  // The reply text, once receiveResponse has seen it; an exception of receiveResponse fails the stream. The
  // request is made at subscription. A command already executed sends nothing and completes without text.
  runtime::Stream<std::string> execute(PanasonicPTZClient& client) {
    if (executed_) return runtime::Stream<std::string>::empty();
    auto endpoint = getEndpoint();
    auto text = getCommand();
    auto request = endpoint == PanasonicPTZCommandEndpoint::PTZ ? client.sendPtzCommand(text, 1)
                                                                 : client.sendCamCommand(text, 1);
    executed_ = true;
    return request.map([self = shared_from_this()](const std::string& reply) {
      self->receiveResponse(reply);
      return reply;
    });
  }

  bool isExecuted() const { return executed_; }

 private:
  bool executed_ = false;
};

}  // namespace tavo::ptz::panasonic
