#pragma once

// A running HTTP server on ephemeral loopback ports with a temporary web root, for the facility's tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "http/http_server.h"
#include "http/temp_dir.h"
#include "http/test_client.h"

namespace tavo::http::testing {

inline HttpServerSettings testSettings(const TempDir& dir) {
  HttpServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = 0;
  settings.sslPort = 0;
  settings.tlsEnabled = false;
  settings.keyStore = dir.path() / "keystore.p12";
  settings.keyStorePassword = "test-password";
  settings.webRoot = dir.path() / "web";
  settings.ioThreads = 2;
  settings.workerThreads = 4;
  settings.stopGrace = std::chrono::milliseconds(500);
  return settings;
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : settings_(testSettings(dir_)) { dir_.write("web/index.html", "<html>start page</html>"); }
  // Before the members of derived fixtures go, since stopping still calls back into them.
  void TearDown() override {
    if (server_) server_->stop();
  }

  // Creates the server; routes go onto router() before start().
  HttpServer& server() {
    if (!server_) server_ = std::make_unique<HttpServer>(settings_);
    return *server_;
  }
  Router& router() { return server().router(); }
  std::uint16_t start() {
    server().start();
    return server_->httpPort();
  }

  TempDir dir_;
  HttpServerSettings settings_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace tavo::http::testing
