/*
 * Turns on kernel receive stamps for a socket and reads datagrams together with their stamp, which
 * arrives as ancillary data beside the payload.
 */
#include "testing/stamped_datagram.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>
#include <ctime>

namespace tavo::testing {

void enableQueueStamps(int fd) {
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

StampedDatagram receiveStamped(int fd, void* buffer, std::size_t capacity, sockaddr_in* from) {
  iovec data{buffer, capacity};
  // Holds one timespec message, aligned because the CMSG macros read headers in place.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_name = from;
  message.msg_namelen = from ? sizeof *from : 0;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // The stamp starts at 0 and stays so unless a matching control message follows.
  StampedDatagram datagram{::recvmsg(fd, &message, 0), 0};
  if (datagram.size < 0) return datagram;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
      // Widened before multiplying: 5 s and 20 ns become 5000000020.
      datagram.queuedNanos = std::int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
    }
  }
  return datagram;
}

}  // namespace tavo::testing
