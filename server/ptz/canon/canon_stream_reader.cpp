/*
 * Cuts the body of a camera's information stream into lines and passes the items found in them to
 * a handler. run() blocks in the client's info() call, whose pieces go through handleLine() and
 * parseLine(). close() and the caller's stop token both act on one stop source, which cancels the
 * transfer.
 */
#include "ptz/canon/canon_stream_reader.h"

#include "core/logging.h"
#include "net/http_client.h"

namespace tavo::ptz::canon {
namespace {

const core::Logger& logger() {
  static const core::Logger instance("tavo.ptz.canon.CanonStreamReader");
  return instance;
}

// The casts matter: where char is signed, bytes from 128 up would compare as negative and be
// stripped like blanks.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32) line.remove_prefix(1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string CanonStreamReader::KeyValuePair::toString() const {
  return "KeyValuePair[key=" + key + ", value=" + value + "]";
}

std::optional<CanonStreamReader::KeyValuePair> CanonStreamReader::parseLine(std::string_view line) {
  line = trimmed(line);
  // Tested before the search for "=", since a header such as "Content-Type: x; boundary=y"
  // contains one too.
  if (line.starts_with("Content-")) return std::nullopt;
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  auto key = line.substr(0, equals);
  auto value = line.substr(equals + 1);
  if (key.ends_with(':')) key.remove_suffix(1);
  if (value.starts_with('=')) value.remove_prefix(1);
  return KeyValuePair{std::string(key), std::string(value)};
}

void CanonStreamReader::handleLine(std::string_view line, const ItemHandler& onItem) {
  auto item = parseLine(line);
  if (!item) return;
  try {
    onItem(*item);
  } catch (const std::exception& error) {
    logger().warn("Failed to read line: %s", error.what());
  }
}

void CanonStreamReader::run(const std::function<void()>& onOpen, const ItemHandler& onItem, std::stop_token stop) {
  // Fires at once if `stop` was already requested. A stop source cannot be reset, so a stopped
  // reader cannot be run again.
  std::stop_callback forward(stop, [this] { stop_.request_stop(); });
  std::string partial;
  try {
    client_->info(
        "c", "stream", 33, onOpen,
        [&](std::string_view piece) {
          // A piece may end in mid-line: "c.1.pan=1" followed by "23\n" is joined in `partial` and
          // handled as c.1.pan=123.
          for (auto end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
            partial.append(piece.substr(0, end));
            handleLine(partial, onItem);
            partial.clear();
            piece.remove_prefix(end + 1);
          }
          partial.append(piece);
        },
        stop_.get_token());
  } catch (...) {
    logger().info("Reader closed");
    if (closed_.load() || stop.stop_requested()) return;
    throw;
  }
  // The last line may lack its line break and would otherwise be lost.
  if (!partial.empty()) handleLine(partial, onItem);
  if (!closed_.load()) logger().info("EOS");
  logger().info("Reader closed");
}

void CanonStreamReader::close() {
  // The flag is set before the stop request, so that run() finds it when the transfer breaks off
  // and returns instead of throwing.
  if (closed_.exchange(true)) return;
  logger().info("CLOSING CANON STREAM READER");
  stop_.request_stop();
}

}  // namespace tavo::ptz::canon
