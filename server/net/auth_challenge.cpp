/*
 * Splits a WWW-Authenticate value into challenges in one pass from left to right.
 * parseAuthChallenges() holds the grammar, while Reader holds the position and cuts out the
 * pieces. A comma separates parameters as well as challenges, so the parser reads a name first and
 * goes back when no "=" follows. One syntax error discards the whole result, including challenges
 * already read.
 */
#include "net/auth_challenge.h"

#include <algorithm>

namespace tavo::net {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Token68 (a Basic or Negotiate blob) may also hold "/" and trailing "=".
bool isToken68Char(char c) {
  return isTokenChar(c) || c == '/';
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  // The NUL at the end lets callers compare with a wanted character without a bounds check.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }
  void skipBlanksAndCommas() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == ',')) ++pos_;
  }

  std::string token() {
    auto start = pos_;
    while (!atEnd() && isTokenChar(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Cameras send unquoted values that are no tokens ("nonce=ab/c=="): take everything up to a comma or blank.
  std::string bareValue() {
    auto start = pos_;
    while (!atEnd() && peek() != ',' && peek() != ' ' && peek() != '\t') ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Expects the position on the opening quote. A backslash yields the character after it, so \"
  // does not end the string; nullopt when the text runs out first.
  std::optional<std::string> quoted() {
    ++pos_;  // opening quote
    std::string value;
    while (!atEnd()) {
      char c = text_[pos_++];
      if (c == '"') return value;
      if (c == '\\') {
        if (atEnd()) return std::nullopt;
        c = text_[pos_++];
      }
      value += c;
    }
    return std::nullopt;
  }

  // After a scheme: a token68 blob ends at a comma or the end and is not a parameter name followed by "=".
  bool token68Ahead() const {
    auto p = pos_;
    while (p < text_.size() && isToken68Char(text_[p])) ++p;
    if (p == pos_) return false;
    // Only looks ahead, leaving pos_ alone. "abc==" reaches the end and is a blob; in realm="a"
    // the scan stops at the quote, so it is a parameter.
    auto q = p;
    while (q < text_.size() && text_[q] == '=') ++q;
    while (q < text_.size() && (text_[q] == ' ' || text_[q] == '\t')) ++q;
    return q == text_.size() || text_[q] == ',';
  }
  void skipToken68() {
    while (!atEnd() && (isToken68Char(peek()) || peek() == '=')) ++pos_;
  }

  std::size_t position() const { return pos_; }
  void rewind(std::size_t position) { pos_ = position; }

 private:
  // A view: the header text must outlive the reader. The pieces handed out are copies.
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

// An empty or blank header gives an empty list, not nullopt.
std::optional<std::vector<AuthChallenge>> parseAuthChallenges(std::string_view header) {
  std::vector<AuthChallenge> challenges;
  Reader reader(header);
  reader.skipBlanksAndCommas();
  while (!reader.atEnd()) {
    auto scheme = reader.token();
    if (scheme.empty()) return std::nullopt;
    AuthChallenge challenge{scheme, {}};
    reader.skipBlanks();
    // The blob is dropped; such a challenge keeps its scheme only.
    if (reader.token68Ahead()) reader.skipToken68();
    // Parameters until the next token that is not followed by "=": that one names the next scheme.
    while (true) {
      reader.skipBlanksAndCommas();
      if (reader.atEnd()) break;
      auto start = reader.position();
      auto name = reader.token();
      if (name.empty()) return std::nullopt;
      reader.skipBlanks();
      // In `nonce=x, Basic realm="y"` the name "Basic" is followed by "r", so the position returns
      // to "B" and the outer loop reads it as a scheme.
      if (reader.peek() != '=') {
        reader.rewind(start);
        break;
      }
      // Steps forward over the "=".
      reader.rewind(reader.position() + 1);
      reader.skipBlanks();
      std::optional<std::string> value;
      if (reader.peek() == '"') {
        value = reader.quoted();
      } else {
        value = reader.bareValue();
        // An empty bare value counts as missing, while realm="" is kept as an empty string.
        if (value->empty()) value.reset();
      }
      if (!value) return std::nullopt;
      // Lower case makes "Realm" and "realm" one key; the last duplicate wins.
      challenge.params.insert_or_assign(lowerCase(name), std::move(*value));
      reader.skipBlanks();
      if (!reader.atEnd() && reader.peek() != ',') return std::nullopt;
    }
    challenges.push_back(std::move(challenge));
  }
  return challenges;
}

}  // namespace tavo::net
