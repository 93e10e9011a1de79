/*
 * Tests the key store functions on their own and then a running server with TLS switched on.
 * TlsTest changes the settings before the server exists; each test adds its routes, calls start()
 * and connects to the ports the server was given. The key store lies in the fixture's temporary
 * folder, so every test begins without one. Between them the tests cover creating, keeping and
 * refusing a key store, streaming over TLS, and plain HTTP sent to the TLS port.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "http/push_stream.h"
#include "http/test_server.h"
#include "http/tls_files.h"
#include "testing/file_size_limit.h"

namespace tavo::http {
namespace {
using namespace testing;

TEST(KeyStorePathTest, RelativePathsLieInTheUserFolder) {
  EXPECT_EQ(resolveKeyStorePath("keystore.p12", std::string("/data/user")), "/data/user/keystore.p12");
  EXPECT_EQ(resolveKeyStorePath("/etc/tavo/ks.p12", std::string("/data/user")), "/etc/tavo/ks.p12");
  EXPECT_EQ(resolveKeyStorePath("keystore.p12", std::nullopt), "keystore.p12");
  EXPECT_EQ(resolveKeyStorePath("keystore.p12", std::string()), "keystore.p12");
}

// A key store that does not fit (a full disk, here a file-size limit in a child process that ignores SIGXFSZ as
// the server does) is refused with the reason, and leaves no file that a later start would take for a key store.
TEST(KeyStoreTest, AKeyStoreThatCannotBeWrittenWholeLeavesNoFile) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("key_store_limit_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "keystore.p12";
  // The limit holds in the child only. What the lambda returns there, the error text or "written",
  // comes back as `child.said`.
  auto child = tavo::testing::runUnderFileSizeLimit(256, [&] {
    try {
      createSelfSignedKeyStore(file, "secret");
      return std::string("written");
    } catch (const TlsError& error) {
      return std::string(error.what());
    }
  });
  // No signal ended the child, so the failure was reported through the exception.
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.said, "Cannot write the key store " + file.string() +
                            ": The file-size limit of 256 bytes was reached (File too large)");
  EXPECT_FALSE(std::filesystem::exists(file));
  std::filesystem::remove_all(folder);
}

class TlsTest : public ServerTest {
 protected:
  // Early enough, as server() copies the settings only when first called.
  TlsTest() { settings_.tlsEnabled = true; }
};

TEST_F(TlsTest, CreatesKeyStoreOnFirstStartAndServesHttps) {
  // Makes sure that the file examined below was created by start().
  ASSERT_FALSE(std::filesystem::exists(settings_.keyStore));
  router().add("GET", "/api/secure",
               [](const Request& request) { return Response::text(200, request.secure ? "tls" : "plain"); });
  start();
  struct stat info {};
  ASSERT_EQ(stat(settings_.keyStore.c_str(), &info), 0);
  // The mask strips the file-type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  TlsTestClient secure(server_->httpsPort());
  EXPECT_EQ(secure.get("/").body(), "<html>start page</html>");
  auto response = secure.get("/api/secure");
  EXPECT_EQ(response.body(), "tls");
  EXPECT_TRUE(response.keep_alive());
  EXPECT_EQ(secure.get("/api/secure").body(), "tls");  // same TLS connection

  // The same route over the plain port: `secure` follows the connection, not the server's
  // settings.
  TestClient plain(server_->httpPort());
  EXPECT_EQ(plain.get("/api/secure").body(), "plain");
}

TEST_F(TlsTest, KeepsAnExistingKeyStoreAndRefusesAWrongPassword) {
  createSelfSignedKeyStore(settings_.keyStore, settings_.keyStorePassword);
  auto before = std::filesystem::last_write_time(settings_.keyStore);
  start();
  // An unchanged write time shows that start() read the store and did not write a new one.
  EXPECT_EQ(std::filesystem::last_write_time(settings_.keyStore), before);
  server_->stop();

  auto wrong = settings_;
  wrong.keyStorePassword = "not the password";
  HttpServer refused(wrong);
  EXPECT_THROW(refused.start(), TlsError);
  EXPECT_FALSE(refused.isRunning());
}

TEST_F(TlsTest, EventStreamsRunOverTls) {
  std::mutex mutex;
  std::shared_ptr<PushStream> stream;
  // The route sets `stream` on a server thread while the test polls it, so both sides take the
  // lock.
  auto opened = [&] {
    std::lock_guard lock(mutex);
    return stream;
  };
  router().add("GET", "/api/stream", [&](const Request&) {
    std::lock_guard lock(mutex);
    stream = PushStream::eventStream(16);
    return Response::streaming(stream);
  });
  start();
  TlsTestClient secure(server_->httpsPort());
  // Sent raw because the response has no end until the stream is closed, and the events are
  // written in between.
  secure.writeRaw("GET /api/stream HTTP/1.1\r\nHost: x\r\n\r\n");
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!opened() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(opened());
  ASSERT_TRUE(opened()->writeEvent("one"));
  ASSERT_TRUE(opened()->writeEvent("two"));
  opened()->close();
  // A chunk of size zero ends a chunked body, so this waits for close() to reach the client.
  auto raw = secure.readRawUntil([](const std::string& raw) { return raw.ends_with("0\r\n\r\n"); });
  EXPECT_NE(raw.find("Content-Type: text/event-stream"), std::string::npos) << raw;
  // One chunk or two, as the writes fell.
  EXPECT_LT(raw.find("data:one\n\n"), raw.find("data:two\n\n")) << raw;
  // Needed beside the order check above: a missing "two" would be npos, which is greater than any
  // position found for "one".
  EXPECT_NE(raw.find("data:two\n\n"), std::string::npos) << raw;
  EXPECT_TRUE(raw.ends_with("0\r\n\r\n")) << raw;
}

TEST_F(TlsTest, PlainHttpOnTheTlsPortIsDropped) {
  start();
  TestClient confused(server_->httpsPort());
  // These bytes are no TLS handshake, so the server has to give up the connection; the client
  // waits at most three seconds for that.
  confused.writeRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(confused.closedByServer(3s));
}

}  // namespace
}  // namespace tavo::http
