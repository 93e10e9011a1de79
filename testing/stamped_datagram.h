#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tavo::testing {

// Datagrams with the kernel's time stamp of their arrival in a socket's queue (realtime clock, ns): when the
// sender's send reached the receiver, before any thread woke to read it.

// Asks the kernel to stamp every datagram `fd` receives from now on.
void enableQueueStamps(int fd);

struct StampedDatagram {
  ssize_t size;              // as recvmsg answers: negative on an error
  std::int64_t queuedNanos;  // 0 when the socket stamps nothing
};

// Reads one datagram into `buffer`, with its sender in `from` when given.
StampedDatagram receiveStamped(int fd, void* buffer, std::size_t capacity, sockaddr_in* from = nullptr);

}  // namespace tavo::testing
