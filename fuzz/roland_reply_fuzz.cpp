// Any bytes as what a Roland V-160HD sends: framed into lines and handled by a client with no connection.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "core/logging.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/roland/roland_v160_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::switcher;
  static const bool quiet = [] {
    tavo::core::configureLogging({.file = "", .console = false});
    return true;
  }();
  (void)quiet;
  static SwitcherIo io;
  static tavo::runtime::VirtualTimeScheduler scheduler;
  auto client = roland::RolandV160Client::create(
      io, scheduler, [](std::function<void()> task) { task(); }, {"127.0.0.1", 8023, "pw"}, nullptr);
  roland::RolandLineReader reader;
  reader.feed(std::string_view(reinterpret_cast<const char*>(data), size), [&](std::string line) {
    try {
      (void)client->handleIncomingData(line);
    } catch (const std::exception&) {
      // The client's reader logs such a line and goes on.
    }
  });
  (void)client->getProgramInputs();
  (void)client->getPreviewPnPs();
  client->close();
  scheduler.advanceBy(std::chrono::seconds(1));
  return 0;
}
