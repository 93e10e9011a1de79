/*
 * Translates DNS messages between packet bytes and DnsMessage, in both directions. Parsing runs a
 * bounds-checked Reader over the header, the questions and the three record sections; encoding
 * runs a Writer in the same order, so the two must change together. Names travel as dotted text
 * with dots and backslashes inside labels escaped, and both sides handle compression pointers.
 * Malformed input and values that do not fit the format throw DnsFormatError. Two helpers serve
 * callers that compare names or look up TXT keys without regard to case.
 */
#include "mdns/dns_message.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace tavo::mdns {
namespace {

// Counted as on the wire: every label with its length byte, plus the zero byte that ends the name.
// Escaping backslashes do not count.
constexpr std::size_t kMaxName = 255;
// A length byte has six bits for the size, because its top two bits mark the label kind.
constexpr std::size_t kMaxLabel = 63;

// tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Labels of a dotted name; "\." and "\\" stand for a dot and a backslash inside a label.
std::vector<std::string> labelsOf(std::string_view name) {
  std::vector<std::string> labels;
  // The root name has no labels; without this case its dot would be refused as an empty label.
  if (name == ".") return labels;
  std::string label;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // The character after a backslash is taken as it is, so "a\.b.local." gives the labels "a.b"
    // and "local". A backslash at the very end stands for itself.
    if (c == '\\' && i + 1 < name.size()) {
      label += name[++i];
    } else if (c == '.') {
      // Refuses "a..b" and a leading dot, since a label of size zero would end the name on the
      // wire.
      if (label.empty()) throw DnsFormatError("Empty label in name " + std::string(name));
      labels.push_back(std::move(label));
      label.clear();
    } else {
      label += c;
    }
  }
  // The final dot is optional: "printer.local" and "printer.local." give the same labels.
  if (!label.empty()) labels.push_back(std::move(label));
  return labels;
}

// The inverse of the unescaping in labelsOf, so a name that was read can be written again with the
// same labels.
std::string escapeLabel(std::string_view label) {
  std::string out;
  for (char c : label) {
    if (c == '.' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A cursor over a packet it does not own, whose bytes must outlive it. Each read checks the
// remaining length first and throws when it falls short, so the offset never passes the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : packet_(packet) {}

  std::size_t offset() const { return offset_; }
  void need(std::size_t count) const {
    // The subtraction cannot wrap because the offset stays at or below the size. Adding count to
    // the offset instead could overflow for a huge count.
    if (packet_.size() - offset_ < count) throw DnsFormatError("DNS message cut short");
  }
  std::uint8_t u8() {
    need(1);
    return packet_[offset_++];
  }
  std::uint16_t u16() {
    need(2);
    auto value = static_cast<std::uint16_t>(packet_[offset_] << 8 | packet_[offset_ + 1]);
    offset_ += 2;
    return value;
  }
  std::uint32_t u32() {
    // The high half is read in a statement of its own, as the order in which two calls within one
    // expression run is not fixed.
    auto high = u16();
    return static_cast<std::uint32_t>(high) << 16 | u16();
  }
  std::vector<std::uint8_t> bytes(std::size_t count) {
    need(count);
    std::vector<std::uint8_t> out(packet_.begin() + static_cast<std::ptrdiff_t>(offset_),
                                  packet_.begin() + static_cast<std::ptrdiff_t>(offset_ + count));
    offset_ += count;
    return out;
  }

  // A name at the read position; pointers may only lead backwards, so every chain ends.
  std::string name() {
    std::string out;
    std::size_t length = 0;
    std::size_t position = offset_;
    // Each jump must land before the previous target, and the first before the start of the name
    // itself. Targets thus strictly fall and a loop is impossible.
    std::size_t lowestTarget = offset_;
    bool jumped = false;
    while (true) {
      if (position >= packet_.size()) throw DnsFormatError("DNS name cut short");
      std::uint8_t size = packet_[position];
      // Both top bits set mark a pointer whose other 14 bits count from the start of the packet:
      // the bytes C0 0C lead to offset 12.
      if ((size & 0xC0) == 0xC0) {
        if (position + 1 >= packet_.size()) throw DnsFormatError("DNS name pointer cut short");
        std::size_t target = static_cast<std::size_t>((size & 0x3F) << 8 | packet_[position + 1]);
        if (target >= lowestTarget) throw DnsFormatError("DNS name pointer does not lead backwards");
        // Reading resumes behind the first pointer, wherever later jumps lead.
        if (!jumped) offset_ = position + 2;
        jumped = true;
        lowestTarget = target;
        position = target;
        continue;
      }
      if ((size & 0xC0) != 0) throw DnsFormatError("Unknown DNS label kind");
      if (size == 0) {
        if (!jumped) offset_ = position + 1;
        // A name without labels is the root and is returned as ".", the form labelsOf accepts.
        return out.empty() ? "." : out;
      }
      if (position + 1 + size > packet_.size()) throw DnsFormatError("DNS label cut short");
      length += size + 1u;
      // The extra 1 is the closing zero byte. The sum runs on across jumps, so pointers cannot
      // build a name over the limit.
      if (length + 1 > kMaxName) throw DnsFormatError("DNS name too long");
      out += escapeLabel(std::string_view(reinterpret_cast<const char*>(&packet_[position + 1]), size));
      out += '.';
      position += 1u + size;
    }
  }

 private:
  std::span<const std::uint8_t> packet_;
  std::size_t offset_ = 0;
};

// Reads one record at the reader's position and leaves the reader just behind its data. Only the
// fields that belong to the record's type are filled; an unknown type keeps its raw bytes in data.
DnsRecord readRecord(Reader& reader) {
  DnsRecord record;
  record.name = reader.name();
  record.type = reader.u16();
  auto klass = reader.u16();
  // In mDNS the top bit of a record's class is the cache-flush flag, so 0x8001 means class 1 with
  // the flag set.
  record.cacheFlush = (klass & 0x8000) != 0;
  record.klass = klass & 0x7FFF;
  record.ttl = reader.u32();
  std::size_t length = reader.u16();
  reader.need(length);
  // Fixed before the data is read, as the limit for TXT strings and for the final check.
  std::size_t end = reader.offset() + length;
  switch (record.type) {
    case dns_type::PTR:
      record.target = reader.name();
      break;
    case dns_type::SRV:
      record.priority = reader.u16();
      record.weight = reader.u16();
      record.port = reader.u16();
      record.target = reader.name();
      break;
    case dns_type::TXT:
      while (reader.offset() < end) {
        auto size = reader.u8();
        if (reader.offset() + size > end) throw DnsFormatError("TXT string runs past its record");
        auto text = reader.bytes(size);
        // Empty strings are dropped, so the single zero byte that stands for a TXT record without
        // strings reads back as no texts.
        if (!text.empty()) record.texts.emplace_back(text.begin(), text.end());
      }
      break;
    case dns_type::A:
      if (length != 4) throw DnsFormatError("A record of " + std::to_string(length) + " bytes");
      record.address = reader.bytes(4);
      break;
    case dns_type::AAAA:
      if (length != 16) throw DnsFormatError("AAAA record of " + std::to_string(length) + " bytes");
      record.address = reader.bytes(16);
      break;
    default:
      record.data = reader.bytes(length);
      break;
  }
  // Names and SRV fields are read without regard to the record's length; this catches data that
  // ends early or runs into the next record.
  if (reader.offset() != end) throw DnsFormatError("DNS record data does not match its length");
  return record;
}

// Builds a message in a growing buffer and remembers where each name suffix was written. Those
// offsets count from the buffer's first byte, so a writer must hold one whole message from its
// header on.
class Writer {
 public:
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
    out_.push_back(static_cast<std::uint8_t>(value));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value >> 16));
    u16(static_cast<std::uint16_t>(value));
  }
  void bytes(const void* data, std::size_t count) {
    auto begin = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), begin, begin + count);
  }
  std::size_t size() const { return out_.size(); }
  // Overwrites two bytes already written, for a length known only after the data.
  void patch16(std::size_t at, std::uint16_t value) {
    out_[at] = static_cast<std::uint8_t>(value >> 8);
    out_[at + 1] = static_cast<std::uint8_t>(value);
  }

  void name(std::string_view dotted) {
    auto labels = labelsOf(dotted);
    // Starts at 1 for the closing zero byte. All lengths are checked before the first byte of the
    // name goes out.
    std::size_t total = 1;
    for (const auto& label : labels) {
      if (label.size() > kMaxLabel) throw DnsFormatError("DNS label too long: " + label);
      total += label.size() + 1;
    }
    if (total > kMaxName) throw DnsFormatError("DNS name too long: " + std::string(dotted));
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Looks for the longest tail already written, dropping one leading label per round. With
      // "printer.local." at offset 12, "local." is known at 12 + 1 + 7 = 20, so "scanner.local."
      // becomes its first label and the pointer C0 14. The match is case-sensitive, which keeps
      // the spelling of each name.
      std::string suffix;
      for (std::size_t j = i; j < labels.size(); ++j) suffix += escapeLabel(labels[j]) + ".";
      if (auto known = offsets_.find(suffix); known != offsets_.end()) {
        u16(static_cast<std::uint16_t>(0xC000 | known->second));
        return;
      }
      // A pointer has only 14 bits for its offset, so suffixes further on are written but not
      // remembered.
      if (out_.size() < 0x3FFF) offsets_.emplace(suffix, out_.size());
      u8(static_cast<std::uint8_t>(labels[i].size()));
      bytes(labels[i].data(), labels[i].size());
    }
    u8(0);
  }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  std::map<std::string, std::size_t> offsets_;
};

// The mirror of readRecord: what is written for a type here must be what is read for it there.
void writeRecord(Writer& writer, const DnsRecord& record) {
  writer.name(record.name);
  writer.u16(record.type);
  writer.u16(static_cast<std::uint16_t>((record.klass & 0x7FFF) | (record.cacheFlush ? 0x8000 : 0)));
  writer.u32(record.ttl);
  auto lengthAt = writer.size();
  // Holds the place of the data length, which compression makes unknown until the names are
  // written.
  writer.u16(0);
  switch (record.type) {
    case dns_type::PTR:
      writer.name(record.target);
      break;
    case dns_type::SRV:
      writer.u16(record.priority);
      writer.u16(record.weight);
      writer.u16(record.port);
      writer.name(record.target);
      break;
    case dns_type::TXT:
      for (const auto& text : record.texts) {
        // The length of each string goes into a single byte.
        if (text.size() > 255) throw DnsFormatError("TXT string over 255 bytes");
        writer.u8(static_cast<std::uint8_t>(text.size()));
        writer.bytes(text.data(), text.size());
      }
      // TXT data holds at least one string, so a record without texts gets one empty string.
      if (record.texts.empty()) writer.u8(0);
      break;
    case dns_type::A:
    case dns_type::AAAA:
      writer.bytes(record.address.data(), record.address.size());
      break;
    default:
      writer.bytes(record.data.data(), record.data.size());
      break;
  }
  // The 2 is the length field itself: with the field at 30 and the buffer ending at 36, the data
  // is 4 bytes.
  auto length = writer.size() - lengthAt - 2;
  if (length > 0xFFFF) throw DnsFormatError("DNS record data too long");
  writer.patch16(lengthAt, static_cast<std::uint16_t>(length));
}

}  // namespace

// Compares the dotted text, so a missing final dot makes two names differ. Names from the parser
// always carry it.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Leaves out the TTL and the cache-flush flag, so a record repeated with a new lifetime still
// counts as the same. Names compare without regard to case, TXT strings byte for byte.
bool DnsRecord::sameData(const DnsRecord& other) const {
  return sameName(name, other.name) && type == other.type && klass == other.klass &&
         sameName(target, other.target) && priority == other.priority && weight == other.weight &&
         port == other.port && texts == other.texts && address == other.address && data == other.data;
}

DnsMessage parseDnsMessage(std::span<const std::uint8_t> packet) {
  Reader reader(packet);
  DnsMessage message;
  message.id = reader.u16();
  message.flags = reader.u16();
  std::size_t counts[4];
  // Kept as size_t, so the products in the check below cannot overflow even with four counts of
  // 65535.
  for (auto& count : counts) count = reader.u16();
  // Every question takes at least 5 bytes and every record 11: counts beyond the packet are lies.
  if (counts[0] * 5 + (counts[1] + counts[2] + counts[3]) * 11 > packet.size()) {
    throw DnsFormatError("DNS section counts exceed the message");
  }
  for (std::size_t i = 0; i < counts[0]; ++i) {
    DnsQuestion question;
    question.name = reader.name();
    question.type = reader.u16();
    auto klass = reader.u16();
    // In a question the top class bit asks for a unicast answer, unlike in a record.
    question.unicastResponse = (klass & 0x8000) != 0;
    question.klass = klass & 0x7FFF;
    message.questions.push_back(std::move(question));
  }
  for (auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    // The sections must be read in wire order; counts[0] belongs to the questions.
    auto count = counts[section == &message.answers ? 1 : section == &message.authorities ? 2 : 3];
    for (std::size_t i = 0; i < count; ++i) section->push_back(readRecord(reader));
  }
  return message;
}

// Section sizes go into the header first, so a section over 65535 entries throws before any entry
// is encoded.
std::vector<std::uint8_t> encodeDnsMessage(const DnsMessage& message) {
  Writer writer;
  writer.u16(message.id);
  writer.u16(message.flags);
  for (auto count : {message.questions.size(), message.answers.size(), message.authorities.size(),
                     message.additionals.size()}) {
    if (count > 0xFFFF) throw DnsFormatError("Too many DNS entries");
    writer.u16(static_cast<std::uint16_t>(count));
  }
  for (const auto& question : message.questions) {
    writer.name(question.name);
    writer.u16(question.type);
    writer.u16(static_cast<std::uint16_t>((question.klass & 0x7FFF) | (question.unicastResponse ? 0x8000 : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& record : *section) writeRecord(writer, record);
  }
  return writer.take();
}

// Finds the first string with that key, ignoring case, and splits it at its first equals sign:
// "path=/a=b" gives "/a=b". A key without an equals sign gives an empty string, which differs from
// no value at all for an absent key.
std::optional<std::string> txtValue(const std::vector<std::string>& texts, std::string_view key) {
  for (const auto& text : texts) {
    auto equals = text.find('=');
    std::string_view name = std::string_view(text).substr(0, equals);
    if (!sameName(name, key)) continue;
    return equals == std::string::npos ? std::string() : text.substr(equals + 1);
  }
  return std::nullopt;
}

}  // namespace tavo::mdns
