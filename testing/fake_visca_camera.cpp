/*
 * Plays a camera that speaks VISCA over UDP, with one thread that receives datagrams, records them
 * and answers from the stored state. A datagram goes from run() to handle(), which sorts it into
 * reset, command or inquiry, and the answer goes through reply() and send(). The script decides
 * which answers are dropped, delayed, doubled or replaced by an error. If motion is configured,
 * pan, tilt and zoom come from simulated axes instead of the stored values. Since record() locks
 * mutex_ itself, nothing may be sent while that mutex is held.
 */
#include "testing/fake_visca_camera.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "testing/stamped_datagram.h"

namespace tavo::testing {

namespace {

// Returns a bound socket that the caller must close; on failure it closes the socket itself and
// throws.
int openUdp(const std::string& address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    ::close(fd);
    throw std::invalid_argument("Not an IPv4 address: " + address);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // Saved first, because close() may overwrite errno.
    int error = errno;
    ::close(fd);
    throw std::runtime_error("bind " + address + ":" + std::to_string(port) + ": " + std::strerror(error));
  }
  return fd;
}

// Gives the real port even when 0 was requested and the kernel chose one.
std::uint16_t boundPort(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

std::string peerText(const sockaddr_in& peer) {
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
}

// Writes the lowest `count` nibbles, highest first, one per byte: 0x1234 with count 4 becomes 01
// 02 03 04. Negative values arrive in two's complement, so -100 becomes 0F 0F 09 0C.
void appendNibbles(FakeViscaCamera::Bytes& bytes, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>((value >> (4 * i)) & 0x0F));
}

// The reverse of appendNibbles, but without a sign: 0F 0F 09 0C gives 65436. The caller makes sure
// that `from + count` lies within the message.
std::int32_t readNibbles(const FakeViscaCamera::Bytes& bytes, std::size_t from, int count) {
  std::int32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 4) | (bytes[from + static_cast<std::size_t>(i)] & 0x0F);
  return value;
}

// Treats the top bit of the field as its sign. With 4 nibbles `top` is 0x8000, so 65436 becomes
// 65436 - 65536 = -100, while 100 stays as it is.
std::int32_t signedOf(std::int32_t value, int nibbles) {
  std::int32_t top = 1 << (4 * nibbles - 1);
  return (value & top) ? value - (top << 1) : value;
}

}  // namespace

FakeViscaCamera::FakeViscaCamera(Options options) : options_(std::move(options)) {
  // The three axes are created together, so testing panAxis_ elsewhere answers for all of them.
  if (options_.motion) {
    const core::Stopwatch& clock = options_.motion->clock ? *options_.motion->clock : realClock_;
    panAxis_.emplace(options_.motion->pan, clock);
    tiltAxis_.emplace(options_.motion->tilt, clock);
    zoomAxis_.emplace(options_.motion->zoom, clock);
  }
  fd_ = openUdp(options_.address, options_.port);
  enableQueueStamps(fd_);
  port_ = boundPort(fd_);
  if (options_.replyFromPort) replyFd_ = openUdp(options_.address, *options_.replyFromPort);
  if (!options_.recordFile.empty()) recordFile_.open(options_.recordFile, std::ios::app);
  // Started last, since run() uses the sockets, the axes and the record file straight away.
  thread_ = std::thread([this] { run(); });
}

FakeViscaCamera::~FakeViscaCamera() {
  close();
}

void FakeViscaCamera::close() {
  // Only the first call does the work, so an explicit close() followed by the destructor is fine.
  if (stopping_.exchange(true)) return;
  // Joined before the sockets are closed, because run() polls and sends on them. Its short poll
  // timeout keeps the wait brief when no traffic arrives.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  if (replyFd_ >= 0) ::close(replyFd_);
}

void FakeViscaCamera::setScript(const Script& script) {
  std::lock_guard lock(mutex_);
  script_ = script;
}

void FakeViscaCamera::setState(const RawState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  // The axes must be told too, since state() takes pan, tilt and zoom from them when they exist.
  if (panAxis_) {
    panAxis_->moveTo(state.pan);
    tiltAxis_->moveTo(state.tilt);
    zoomAxis_->moveTo(state.zoom);
  }
}

void FakeViscaCamera::drivePanTilt(std::int32_t panStep, std::int32_t tiltStep) {
  std::lock_guard lock(mutex_);
  if (!panAxis_) throw std::logic_error("FakeViscaCamera has no moving axes");
  panAxis_->drive(panStep);
  tiltAxis_->drive(tiltStep);
}

// Turns an NDI speed element into axis steps; other elements are ignored and a missing attribute
// counts as 0. The pan sign is flipped because a positive step means right here: pan_speed="0.5"
// gives -24 and tilt_speed="0.5" gives 12.
void FakeViscaCamera::driveByNdiSpeeds(const std::string& element) {
  if (element.find("<ntk_ptz_pan_tilt_speed") == std::string::npos) return;
  auto value = [&](const std::string& name) {
    auto at = element.find(name + "=\"");
    // Skips the name and the two characters =" so that the number starts the substring; stod()
    // stops at the closing quote.
    return at == std::string::npos ? 0.0 : std::stod(element.substr(at + name.size() + 2));
  };
  drivePanTilt(-static_cast<std::int32_t>(std::lround(value("pan_speed") * 48)),
               static_cast<std::int32_t>(std::lround(value("tilt_speed") * 24)));
}

FakeViscaCamera::RawState FakeViscaCamera::state() const {
  std::lock_guard lock(mutex_);
  if (!panAxis_) return state_;
  // Focus and the remaining fields have no axis and are kept from the stored state.
  auto moving = state_;
  moving.pan = panAxis_->position();
  moving.tilt = tiltAxis_->position();
  moving.zoom = zoomAxis_->position();
  return moving;
}

std::vector<FakeViscaCamera::Record> FakeViscaCamera::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<FakeViscaCamera::Bytes> FakeViscaCamera::received() const {
  std::vector<Bytes> in;
  // records() returns a copy, so the loop runs without the lock.
  for (const auto& record : records()) {
    if (record.incoming) in.push_back(record.bytes);
  }
  return in;
}

void FakeViscaCamera::clearRecords() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

// Two capital digits per byte with single spaces between: {0x90, 0x41, 0xFF} gives "90 41 FF", and
// no bytes give an empty string.
std::string FakeViscaCamera::hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

void FakeViscaCamera::record(bool incoming, const sockaddr_in& peer, const Bytes& bytes, std::int64_t queuedNanos) {
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
  std::lock_guard lock(mutex_);
  records_.push_back({millis, incoming, peerText(peer), bytes, queuedNanos});
  if (recordFile_.is_open()) {
    // Written under the lock so that lines from different threads do not mix, and flushed so that
    // another process can follow the file.
    recordFile_ << millis << (incoming ? " in " : " out ") << peerText(peer) << ' ' << hex(bytes) << std::endl;
  }
}

void FakeViscaCamera::sendToLastSender(const Bytes& bytes) {
  std::optional<sockaddr_in> to;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the lock is released before send(), which needs it for the record.
    to = lastSender_;
  }
  if (!to) throw std::logic_error("Nobody has sent anything yet");
  send(*to, bytes);
}

void FakeViscaCamera::send(const sockaddr_in& to, const Bytes& bytes) {
  // Recorded first, so that whoever got the datagram already finds it in the records.
  record(false, to, bytes);
  int fd = replyFd_ >= 0 ? replyFd_ : fd_;
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Puts an 8-byte header before the message: two type bytes, a two-byte length and the request's
// sequence number, high byte first. An ACK for sequence 5 becomes 01 11 00 03 00 00 00 05 90 41
// FF. The high length byte is fixed at 0, so a message must stay under 256 bytes.
void FakeViscaCamera::reply(const sockaddr_in& to, std::uint32_t sequence, const Bytes& message, bool control) {
  Bytes datagram{static_cast<std::uint8_t>(control ? 0x02 : 0x01), static_cast<std::uint8_t>(control ? 0x01 : 0x11),
                 0x00, static_cast<std::uint8_t>(message.size())};
  for (int shift = 24; shift >= 0; shift -= 8) datagram.push_back(static_cast<std::uint8_t>(sequence >> shift));
  datagram.insert(datagram.end(), message.begin(), message.end());
  std::chrono::milliseconds lateBy;
  bool twice;
  {
    std::lock_guard lock(mutex_);
    lateBy = script_.lateBy;
    twice = script_.answerTwice;
  }
  if (lateBy.count() > 0) {
    std::lock_guard lock(mutex_);
    auto due = std::chrono::steady_clock::now() + lateBy;
    // Left for run() to send, so the receiving thread does not sleep and later datagrams are still
    // handled on time.
    delayed_.push_back({due, to, datagram});
    if (twice) delayed_.push_back({due, to, datagram});
    return;
  }
  send(to, datagram);
  if (twice) send(to, datagram);
}

void FakeViscaCamera::run() {
  while (!stopping_.load()) {
    pollfd descriptor{fd_, POLLIN, 0};
    // The 5 ms timeout also sets how soon delayed replies and a request to stop are noticed when
    // nothing arrives.
    int ready = ::poll(&descriptor, 1, 5);
    std::vector<Delayed> due;
    {
      std::lock_guard lock(mutex_);
      auto now = std::chrono::steady_clock::now();
      for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->due <= now) {
          // Collected here and sent after the lock is released; queue order is kept among those
          // that are due.
          due.push_back(*it);
          it = delayed_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& late : due) send(late.to, late.bytes);
    if (ready <= 0) continue;
    std::uint8_t buffer[1500];
    sockaddr_in from{};
    auto stamped = receiveStamped(fd_, buffer, sizeof buffer, &from);
    ssize_t n = stamped.size;
    if (n <= 0) continue;
    Bytes datagram(buffer, buffer + n);
    record(true, from, datagram, stamped.queuedNanos);
    handle(datagram, from);
  }
}

void FakeViscaCamera::handle(const Bytes& datagram, const sockaddr_in& from) {
  Script script;
  {
    std::lock_guard lock(mutex_);
    // Noted before the silent check, so sendToLastSender() works even with a camera that answers
    // nothing.
    lastSender_ = from;
    script = script_;
  }
  // Anything shorter than the 8-byte header has no sequence number to read.
  if (script.silent || datagram.size() < 8) return;
  std::uint32_t sequence = (std::uint32_t{datagram[4]} << 24) | (std::uint32_t{datagram[5]} << 16) |
                           (std::uint32_t{datagram[6]} << 8) | datagram[7];
  Bytes message(datagram.begin() + 8, datagram.end());
  if (datagram[0] == 0x02 && datagram[1] == 0x00) {
    if (script.ignoreReset) return;
    {
      std::lock_guard lock(mutex_);
      // After a reset any number is accepted, and strict numbering counts on from it.
      expectedSequence_.reset();
    }
    reply(from, sequence, {0x01}, true);
    return;
  }
  // 01 00 carries a command and 01 10 an inquiry; other types get no answer.
  if (datagram[0] != 0x01 || (datagram[1] != 0x00 && datagram[1] != 0x10)) return;
  if (script.strictNumbering) {
    bool inOrder;
    {
      std::lock_guard lock(mutex_);
      // The first number seen sets the count, shared by commands and inquiries. After 7 the next
      // must be 8; a 9 gets the control error 0F 01 and 8 is still expected.
      inOrder = !expectedSequence_ || *expectedSequence_ == sequence;
      if (inOrder) expectedSequence_ = sequence + 1;
    }
    if (!inOrder) {
      reply(from, sequence, {0x0F, 0x01}, true);
      return;
    }
  }
  if (datagram[1] == 0x00) {
    {
      std::lock_guard lock(mutex_);
      // Absolute pan-tilt (81 01 06 02 VV WW + 4 or 5 nibbles each) and zoom (81 01 04 47 + 4) set the state.
      if (message.size() >= 15 && message[2] == 0x06 && message[3] == 0x02) {
        // Six leading bytes, two fields and the final FF make 15 bytes with 4 nibbles each and 17
        // with 5.
        int n = message.size() == 17 ? 5 : 4;
        state_.pan = signedOf(readNibbles(message, 6, n), n);
        state_.tilt = signedOf(readNibbles(message, 6 + static_cast<std::size_t>(n), n), n);
      } else if (message.size() == 9 && message[2] == 0x04 && message[3] == 0x47) {
        // Zoom is unsigned, so it skips signedOf().
        state_.zoom = readNibbles(message, 4, 4);
      }
      // Comes after the state is set, because the axes take their targets from it, and before the
      // ACK, so a client that has the ACK finds the move begun.
      if (panAxis_) applyMotionLocked(message);
    }
    if (!script.dropAck) reply(from, sequence, {0x90, 0x41, 0xFF});
    // An error takes the place of the completion and still follows the ACK unless that is dropped.
    if (script.errorReply) {
      reply(from, sequence, *script.errorReply);
    } else if (!script.dropCompletion) {
      reply(from, sequence, {0x90, 0x51, 0xFF});
    }
    return;
  }
  if (script.errorReply) {
    reply(from, sequence, *script.errorReply);
    return;
  }
  if (script.dropAnswer) return;
  // Matches the whole message byte for byte, so a single inquiry can be left unanswered while
  // others work.
  if (std::find(script.unanswered.begin(), script.unanswered.end(), message) != script.unanswered.end()) return;
  Bytes answer = answerTo(message);
  if (!answer.empty()) reply(from, sequence, answer);
}

// Needs mutex_ held and the axes present. Absolute moves take their targets from state_, which
// handle() has just updated.
void FakeViscaCamera::applyMotionLocked(const Bytes& message) {
  if (message.size() >= 15 && message[2] == 0x06 && message[3] == 0x02) {
    panAxis_->moveTo(state_.pan);
    tiltAxis_->moveTo(state_.tilt);
  } else if (message.size() == 9 && message[2] == 0x04 && message[3] == 0x47) {
    zoomAxis_->moveTo(state_.zoom);
  } else if (message.size() == 9 && message[2] == 0x06 && message[3] == 0x01) {
    // 81 01 06 01 VV WW XX YY FF: XX 01 left, 02 right; YY 01 up, 02 down; 03 stops.
    int pan = message[6] == 0x02 ? message[4] : message[6] == 0x01 ? -message[4] : 0;
    // Up is positive, as right is for pan: speeds 0A 05 with directions 01 01 drive pan by -10 and
    // tilt by 5.
    int tilt = message[7] == 0x01 ? message[5] : message[7] == 0x02 ? -message[5] : 0;
    panAxis_->drive(pan);
    tiltAxis_->drive(tilt);
  } else if (message.size() == 6 && message[2] == 0x04 && message[3] == 0x07) {
    // 2p tele, 3p wide, 00 stop.
    int kind = message[4] >> 4;
    // The low nibble is the speed: 25 drives by 5, 35 by -5 and 00 stops.
    int speed = message[4] & 0x0F;
    zoomAxis_->drive(kind == 2 ? speed : kind == 3 ? -speed : 0);
  }
}

// Builds the reply to a five-byte inquiry from its third and fourth bytes; an empty result means
// that no answer is sent. It must be called without mutex_, which state() takes.
FakeViscaCamera::Bytes FakeViscaCamera::answerTo(const Bytes& message) {
  if (message.size() != 5) return {};
  RawState s = state();
  Bytes answer{0x90, 0x50};
  int category = message[2];
  int item = message[3];
  if (category == 0x06 && item == 0x12) {
    // The cast keeps the two's complement bits, so the low 4 or 5 nibbles carry the sign that
    // signedOf() would restore.
    appendNibbles(answer, static_cast<std::uint32_t>(s.pan), s.fiveNibblePan ? 5 : 4);
    appendNibbles(answer, static_cast<std::uint32_t>(s.tilt), s.fiveNibbleTilt ? 5 : 4);
  } else if (category == 0x04 && item == 0x47) {
    appendNibbles(answer, static_cast<std::uint32_t>(s.zoom), 4);
  } else if (category == 0x04 && item == 0x48) {
    appendNibbles(answer, static_cast<std::uint32_t>(s.focus), 4);
  } else if (category == 0x04 && item == 0x4B) {
    // Two zero bytes fill the answer up to four: an iris of 0x11 is sent as 00 00 01 01.
    answer.insert(answer.end(), {0x00, 0x00});
    appendNibbles(answer, static_cast<std::uint32_t>(s.iris), 2);
  } else if (category == 0x04 && item == 0x4C) {
    answer.insert(answer.end(), {0x00, 0x00});
    appendNibbles(answer, static_cast<std::uint32_t>(s.gain), 2);
  } else if (category == 0x04 && item == 0x38) {
    answer.push_back(s.manualFocus ? 0x03 : 0x02);
  } else if (category == 0x04 && item == 0x35) {
    answer.push_back(s.whiteBalance);
  } else if (category == 0x04 && item == 0x39) {
    answer.push_back(s.exposure);
  } else if (category == 0x06 && item == 0x11) {
    answer.insert(answer.end(), {s.maxPan, s.maxTilt});
  } else if (category == 0x00 && item == 0x02) {
    // Each number takes 16 bits, high byte first, so 0x0123 is sent as 01 23.
    for (int value : {options_.vendorId, options_.modelId, options_.rom}) {
      answer.push_back(static_cast<std::uint8_t>(value >> 8));
      answer.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    answer.push_back(static_cast<std::uint8_t>(options_.socketNumber & 0x0F));
  } else {
    return {};
  }
  answer.push_back(0xFF);
  return answer;
}

}  // namespace tavo::testing
