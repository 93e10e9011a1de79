/*
 * Checks the DNS message reader and writer against packets built by hand and against each other.
 * The reading tests lay packets out byte by byte, so pointer offsets inside them count from the
 * first header byte. The refusal tests feed broken packets, one fault to a case, and expect
 * DnsFormatError. The round-trip test encodes a message, parses the bytes and compares the two
 * structs whole.
 */
#include "mdns/dns_message.h"

#include <gtest/gtest.h>

namespace tavo::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "tavosuite._http._tcp.local." as labels.
const Bytes kServiceName = {9,   't', 'a', 'v', 'o', 's', 'u', 'i', 't', 'e', 5,   '_', 'h', 't', 't', 'p',
                            4,   '_', 't', 'c', 'p', 5,   'l', 'o', 'c', 'a', 'l', 0};

// Joins the parts in order, so a packet can be written as header, names and fixed fields apart.
// After a 12-byte header the next part starts at offset 12, which a name pointer spells 0xC0,
// 0x0C.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(DnsMessage, ReadsAQueryWithTheUnicastBit) {
  // The header is six big-endian 16-bit fields: id 0x1234, flags 0 (a query), one question, and no
  // records in the other three sections.
  auto packet = concat({{0x12, 0x34, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                        {5, '_', 'h', 't', 't', 'p', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0},
                        {0x00, 0x0C, 0x80, 0x01}});
  auto message = parseDnsMessage(packet);
  EXPECT_EQ(message.id, 0x1234);
  EXPECT_FALSE(message.isResponse());
  ASSERT_EQ(message.questions.size(), 1u);
  // The class field 0x8001 is two things at once: its top bit becomes unicastResponse and the
  // remaining 1 is class IN.
  EXPECT_EQ(message.questions[0], (DnsQuestion{"_http._tcp.local.", dns_type::PTR, kClassIn, true}));
}

// The offsets follow from the lengths: a 12-byte header, an 18-byte name and 10 fixed bytes put
// the PTR data at 40 (0x28). The SRV data starts at 64, and its target, after three 16-bit fields,
// at 70 (0x46). A byte added or removed early in the packet shifts what every later pointer refers
// to.
TEST(DnsMessage, ReadsAResponseWhoseNamesPointBackwards) {
  // PTR _http._tcp.local. -> tavosuite.<pointer to 12>, SRV and TXT of it, A of tavosuite.local.
  auto packet = concat({
      {0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00},
      // 12: _http._tcp.local. PTR, class IN, TTL 4500, 12 bytes: "tavosuite" + pointer to 12
      {5, '_', 'h', 't', 't', 'p', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0},
      {0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x11, 0x94, 0x00, 0x0C},
      {9, 't', 'a', 'v', 'o', 's', 'u', 'i', 't', 'e', 0xC0, 0x0C},
      // 52: SRV of pointer 40 (tavosuite.<12>), cache flush, TTL 120: 0 0 8080 tavosuite.<pointer to 23 local.>
      {0xC0, 0x28, 0x00, 0x21, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x12},
      {0x00, 0x00, 0x00, 0x00, 0x1F, 0x90, 9, 't', 'a', 'v', 'o', 's', 'u', 'i', 't', 'e', 0xC0, 0x17},
      // TXT: "path=index.html" and an empty string, which is dropped
      {0xC0, 0x28, 0x00, 0x10, 0x80, 0x01, 0x00, 0x00, 0x11, 0x94, 0x00, 0x11},
      {15, 'p', 'a', 't', 'h', '=', 'i', 'n', 'd', 'e', 'x', '.', 'h', 't', 'm', 'l', 0},
      // A of tavosuite.local. (pointer to the SRV target at 70): 127.0.0.1
      {0xC0, 0x46, 0x00, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x04, 127, 0, 0, 1},
  });
  auto message = parseDnsMessage(packet);
  ASSERT_EQ(message.answers.size(), 4u);
  const auto& ptr = message.answers[0];
  EXPECT_EQ(ptr.name, "_http._tcp.local.");
  EXPECT_EQ(ptr.target, "tavosuite._http._tcp.local.");
  EXPECT_EQ(ptr.ttl, 4500u);
  const auto& srv = message.answers[1];
  EXPECT_EQ(srv.name, "tavosuite._http._tcp.local.");
  // As in a question, the top bit of the class 0x8001 is split off; in a record it means cache
  // flush.
  EXPECT_TRUE(srv.cacheFlush);
  EXPECT_EQ(srv.port, 8080);
  EXPECT_EQ(srv.target, "tavosuite.local.");
  EXPECT_EQ(message.answers[2].texts, (std::vector<std::string>{"path=index.html"}));
  EXPECT_EQ(message.answers[3].name, "tavosuite.local.");
  EXPECT_EQ(message.answers[3].address, (Bytes{127, 0, 0, 1}));
}

TEST(DnsMessage, RefusesMalformedPackets) {
  const Bytes header = {0, 0, 0x84, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes packet;
  };
  // Cases without their own header part share one that promises a single question at offset 12. A
  // pointer 0xC00C there refers to itself. A first byte 0x41 has top bits 01, which is neither a
  // plain length (00) nor a pointer (11). The A record declares three data bytes where four are
  // needed, and the TXT record holds two bytes while its string claims five.
  const Case cases[] = {
      {"header cut short", {0, 0, 0x84}},
      {"pointer to itself", concat({header, {0xC0, 0x0C, 0, 1, 0, 1}})},
      {"pointer forwards", concat({header, {0xC0, 0x20, 0, 1, 0, 1}})},
      {"names pointing at each other", concat({{0, 0, 0x84, 0, 0, 2, 0, 0, 0, 0, 0, 0},
                                         {1, 'a', 0xC0, 0x12, 0, 1, 0, 1, 1, 'b', 0xC0, 0x0C, 0, 1, 0, 1}})},
      {"label past the end", concat({header, {20, 'a', 'b'}})},
      {"extended label kind", concat({header, {0x41, 'a', 0, 0, 1, 0, 1}})},
      {"counts beyond the packet", {0, 0, 0x84, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
      {"A record of three bytes",
       concat({{0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 'h', 0, 0, 1, 0, 1, 0, 0, 0, 0x78, 0, 3, 1, 2, 3}})},
      {"TXT string past its record",
       concat({{0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 'h', 0, 0, 0x10, 0, 1, 0, 0, 0, 0x78, 0, 2, 5, 'a'}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(parseDnsMessage(c.packet), DnsFormatError);
  }
}

// Five labels of 60 bytes are each within the 63-byte label limit, so the total alone breaks the
// rule: 5 * 61 + 1 = 306 bytes. The second half checks the writer with one label of 64.
TEST(DnsMessage, NameOver255BytesIsRefused) {
  Bytes packet = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    packet.push_back(60);
    packet.insert(packet.end(), 60, 'x');
  }
  packet.insert(packet.end(), {0, 0, 1, 0, 1});
  EXPECT_THROW(parseDnsMessage(packet), DnsFormatError);
  DnsMessage message;
  message.questions.push_back({std::string(64, 'x') + ".local.", dns_type::A});
  EXPECT_THROW(encodeDnsMessage(message), DnsFormatError);
}

// The instance name holds an escaped dot, so the text "Studio\.cam" must go out as one label of 10
// bytes without the backslash, and come back with it.
TEST(DnsMessage, WritesCompressedNamesThatReadBackTheSame) {
  DnsMessage message{.flags = DnsMessage::kResponseFlags};
  message.answers.push_back({.name = "_http._tcp.local.", .type = dns_type::PTR, .ttl = 4500,
                             .target = "Studio\\.cam._http._tcp.local."});
  DnsRecord srv{.name = "Studio\\.cam._http._tcp.local.", .type = dns_type::SRV, .cacheFlush = true, .ttl = 120,
                .target = "cam1.local."};
  srv.port = 8081;
  message.answers.push_back(srv);
  DnsRecord txt{.name = "Studio\\.cam._http._tcp.local.", .type = dns_type::TXT, .ttl = 4500};
  txt.texts = {"type=mjpeg", "path=/stream"};
  message.additionals.push_back(txt);
  DnsRecord aaaa{.name = "cam1.local.", .type = dns_type::AAAA, .ttl = 120};
  // Sixteen bytes with a final 1 are the IPv6 loopback address; an AAAA record needs that full
  // length.
  aaaa.address = Bytes(16, 0);
  aaaa.address[15] = 1;
  message.additionals.push_back(aaaa);

  auto packet = encodeDnsMessage(message);
  EXPECT_EQ(parseDnsMessage(packet), message);
  // "_http._tcp.local." appears once in full; every later use is a two-byte pointer.
  std::string text(packet.begin(), packet.end());
  EXPECT_EQ(text.find("_http"), text.rfind("_http"));
  EXPECT_LT(packet.size(), 150u);
  // The instance label keeps its dot as one label.
  EXPECT_NE(text.find(std::string("\x0aStudio.cam", 11)), std::string::npos);
}

TEST(DnsMessage, TxtValuesByKeyWithoutRegardToCase) {
  // "path=a=b" splits at its first "=", which leaves "a=b" as the value. "flag" and "model" keep
  // apart a key that is present without a value and one that is absent.
  std::vector<std::string> texts = {"Type=MJPEG", "flag", "path=a=b"};
  EXPECT_EQ(txtValue(texts, "type"), "MJPEG");
  EXPECT_EQ(txtValue(texts, "flag"), "");
  EXPECT_EQ(txtValue(texts, "path"), "a=b");
  EXPECT_EQ(txtValue(texts, "model"), std::nullopt);
}

}  // namespace
}  // namespace tavo::mdns
