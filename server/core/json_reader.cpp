#include "core/json_reader.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavo::core {
namespace {

// nlohmann's messages quote the bytes around a fault ("last read: '...'"); only the fixed text before that quote
// is kept. A number overflow's message is nothing but a quote, so it gets a text of its own.
std::string faultKind(const nlohmann::detail::exception& error) {
  if (error.id == 406) return "number out of range";
  std::string what = error.what();
  auto start = what.find(": ");
  what = start == std::string::npos ? std::string("syntax error") : what.substr(start + 2);
  auto quote = what.find("; last read");
  if (quote != std::string::npos) what.resize(quote);
  return what;
}

// Builds the tree from parser events, so bounds hold before anything deep or wide exists. An ordered object's
// members are appended with a key index of their own: the ordered map's own insertion looks keys up linearly.
template <class BasicJson>
class TreeBuilder {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  explicit TreeBuilder(const JsonReadLimits& limits) : limits_(limits) {}

  bool null() { return put(BasicJson(nullptr)); }
  bool boolean(bool value) { return put(BasicJson(value)); }
  bool number_integer(number_integer_t value) { return put(BasicJson(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(BasicJson(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(BasicJson(value)); }
  bool string(string_t& value) { return charge(kStringCost + heapCost(value)) && put(BasicJson(std::move(value))); }
  bool binary(binary_t& value) {
    return charge(kStringCost + value.size()) && put(BasicJson::binary(std::move(value)));
  }

  bool start_object(std::size_t) { return charge(kValueCost + kContainerCost) && open(BasicJson::object()); }
  bool start_array(std::size_t) { return charge(kValueCost + kContainerCost) && open(BasicJson::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    auto& frame = open_.back();
    if (++frame.members > limits_.maxMembers) {
      return refuse("JSON object with more than " + std::to_string(limits_.maxMembers) + " members");
    }
    if (!charge(kMemberCost + heapCost(key))) return false;
    frame.key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    error_.emplace(position, faultKind(error));
    return false;
  }

  BasicJson take() {
    if (memoryError_) throw *memoryError_;
    if (error_) throw *error_;
    return std::move(root_);
  }

 private:
  static constexpr bool kOrdered = std::is_same_v<BasicJson, nlohmann::ordered_json>;
  // What the tree takes on the heap, with the allocator's overhead and a vector's spare room: every value's slot
  // in its parent, a container's own block, an object member's node, a text longer than the in-place buffer.
  static constexpr std::size_t kValueCost = 32;
  static constexpr std::size_t kContainerCost = 64;
  static constexpr std::size_t kMemberCost = 96;
  static constexpr std::size_t kStringCost = 48;
  // Taken from the reservation in steps, so that a large tree does not touch the shared counter per value.
  static constexpr std::size_t kChargeStep = 64 * 1024;

  // A text keeps the room the parser's buffer grew to, up to twice its length.
  static std::size_t heapCost(const string_t& text) { return text.size() > 15 ? 2 * text.size() + 32 : 0; }
  // Below this size a linear look-up is cheaper than keeping an index.
  static constexpr std::size_t kIndexFrom = 16;

  struct Frame {
    BasicJson* value;
    std::size_t members = 0;
    string_t key;
    std::unordered_map<std::string_view, std::size_t> index;
  };

  bool open(BasicJson container) {
    if (open_.size() >= limits_.maxDepth) {
      return refuse("JSON nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
    }
    BasicJson* placed = place(std::move(container));
    open_.push_back(Frame{.value = placed, .members = 0, .key = {}, .index = {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  bool put(BasicJson value) {
    if (!charge(kValueCost)) return false;
    place(std::move(value));
    return true;
  }

  bool charge(std::size_t bytes) {
    cost_ += bytes;
    if (!limits_.memory || cost_ <= charged_) return true;
    auto needed = cost_ - charged_;
    auto step = std::max(needed, kChargeStep);
    auto refusal = limits_.memory->grow(step);
    if (refusal != MemoryReservation::Refusal::kNone && step > needed) {
      step = needed;
      refusal = limits_.memory->grow(step);
    }
    if (refusal != MemoryReservation::Refusal::kNone) {
      memoryError_.emplace(refusal == MemoryReservation::Refusal::kBusy);
      return false;
    }
    charged_ += step;
    return true;
  }

  BasicJson* place(BasicJson value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    auto& frame = open_.back();
    if (frame.value->is_array()) {
      frame.value->push_back(std::move(value));
      return &frame.value->back();
    }
    if constexpr (kOrdered) {
      return placeOrdered(frame, std::move(value));
    } else {
      auto& slot = (*frame.value)[std::move(frame.key)];
      slot = std::move(value);
      return &slot;
    }
  }

  BasicJson* placeOrdered(Frame& frame, BasicJson value) {
    auto& members = static_cast<typename BasicJson::object_t::Container&>(
        frame.value->template get_ref<typename BasicJson::object_t&>());
    std::optional<std::size_t> found;
    if (members.size() < kIndexFrom) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == frame.key) found = i;
      }
    } else {
      if (frame.index.empty()) {
        // Keys are viewed in place; members move only when the vector grows, so the index is rebuilt then.
        for (std::size_t i = 0; i < members.size(); ++i) frame.index.emplace(members[i].first, i);
      }
      auto at = frame.index.find(frame.key);
      if (at != frame.index.end()) found = at->second;
    }
    if (found) {
      members[*found].second = std::move(value);
      return &members[*found].second;
    }
    if (members.size() == members.capacity()) frame.index.clear();
    members.emplace_back(std::move(frame.key), std::move(value));
    if (!frame.index.empty()) frame.index.emplace(members.back().first, members.size() - 1);
    return &members.back().second;
  }

  bool refuse(std::string kind) {
    error_.emplace(std::nullopt, std::move(kind));
    return false;
  }

  const JsonReadLimits& limits_;
  BasicJson root_;
  std::vector<Frame> open_;
  std::optional<MalformedJsonError> error_;
  std::optional<JsonMemoryError> memoryError_;
  std::size_t cost_ = 0;
  std::size_t charged_ = 0;
};

template <class BasicJson>
BasicJson read(std::string_view text, const JsonReadLimits& limits) {
  TreeBuilder<BasicJson> builder(limits);
  BasicJson::sax_parse(text.data(), text.data() + text.size(), &builder);
  return builder.take();
}

std::string describe(const std::optional<std::size_t>& position, const std::string& kind) {
  return position ? kind + " (at byte " + std::to_string(*position) + ")" : kind;
}

}  // namespace

MalformedJsonError::MalformedJsonError(std::optional<std::size_t> position, const std::string& kind)
    : std::invalid_argument(describe(position, kind)), position_(position) {}

JsonMemoryError::JsonMemoryError(bool mayFitLater)
    : std::runtime_error(mayFitLater ? "JSON tree needs more memory than is free for request bodies now"
                                     : "JSON tree needs more memory than all request bodies may hold"),
      mayFitLater_(mayFitLater) {}

nlohmann::json readJson(std::string_view text, const JsonReadLimits& limits) {
  return read<nlohmann::json>(text, limits);
}

nlohmann::ordered_json readOrderedJson(std::string_view text, const JsonReadLimits& limits) {
  return read<nlohmann::ordered_json>(text, limits);
}

}  // namespace tavo::core
