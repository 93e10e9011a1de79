#pragma once

// The launcher's update host on 127.0.0.1 at a kernel-chosen port: GET /info.xml the feed, /u.zip the archive
// with its length, /nolength.zip ended by close, /empty.zip 0 bytes, /moved 302 to /u.zip, /slow.zip a few bytes
// and then silence, anything else 404. Each request is recorded.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing {

class FakeUpdateHost {
 public:
  FakeUpdateHost()
      : server_([this](const net::test_support::ReceivedRequest& request,
                       net::test_support::LoopbackTestServer::Connection& connection) { serve(request, connection); }) {}

  std::string url(std::string_view target = "") const { return server_.url(target); }

  // The whole feed as served; feedFor() builds the usual one.
  void setFeed(std::string xml, int status = 200) {
    std::lock_guard lock(mutex_);
    feed_ = std::move(xml);
    feedStatus_ = status;
  }
  void setArchive(std::string bytes) {
    std::lock_guard lock(mutex_);
    archive_ = std::move(bytes);
  }
  std::string archive() const {
    std::lock_guard lock(mutex_);
    return archive_;
  }

  // "<updates><latest><version>..." offering `name`; an empty `upgradeVersion` leaves its element out.
  std::string feedFor(const std::string& name, const std::string& upgradeVersion, const std::string& target,
                      const std::string& signature) const {
    std::string version = "<name>" + name + "</name>";
    if (!upgradeVersion.empty()) version += "<upgradeVersion>" + upgradeVersion + "</upgradeVersion>";
    version += "<upgradeLoc>" + url(target) + "</upgradeLoc><upgradeSignature>" + signature + "</upgradeSignature>";
    return "<updates><latest><version>" + version + "</version></latest></updates>";
  }

  // "GET /info.xml", one a request.
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& request : server_.requests()) lines.push_back(request.method + " " + request.target);
    return lines;
  }

 private:
  void serve(const net::test_support::ReceivedRequest& request, net::test_support::LoopbackTestServer::Connection& c) {
    using net::test_support::httpResponse;
    std::string feed, archive;
    int feedStatus = 200;
    {
      std::lock_guard lock(mutex_);
      feed = feed_;
      archive = archive_;
      feedStatus = feedStatus_;
    }
    if (request.target == "/info.xml") {
      c.write(httpResponse(feedStatus, {{"Content-Type", "application/xml"}}, feed));
    } else if (request.target == "/u.zip") {
      c.write(httpResponse(200, {}, archive));
    } else if (request.target == "/nolength.zip") {
      c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + archive);
    } else if (request.target == "/empty.zip") {
      c.write(httpResponse(200));
    } else if (request.target == "/moved") {
      c.write(httpResponse(302, {{"Location", server_.url("/u.zip")}}));
    } else if (request.target == "/slow.zip") {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\n\r\n" +
              archive.substr(0, 10));
      c.waitForStop(std::chrono::seconds(30));
    } else {
      c.write(httpResponse(404));
    }
  }

  mutable std::mutex mutex_;
  std::string feed_;
  int feedStatus_ = 200;
  std::string archive_;
  net::test_support::LoopbackTestServer server_;
};

}  // namespace tavo::testing
