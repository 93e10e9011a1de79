/*
 * Loads one vMix state text into a document tree and answers each question by searching that tree
 * again. The constructor either yields a readable document or throws, so the getters never meet a
 * half-read one. Lists come from a search for all elements of a name, single values from the first
 * element of a name. Entries with unusable numbers are logged and left out rather than failing the
 * whole state.
 */
#include "switcher/vmix/vmix_state_parser.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "core/logging.h"

namespace tavo::switcher::vmix {
namespace {

const core::Logger& log() {
  static const core::Logger logger("tavo.switcher.vmix");
  return logger;
}

// Every element of that name below `root`, in document order.
std::vector<pugi::xml_node> elements(pugi::xml_node root, std::string_view name) {
  std::vector<pugi::xml_node> found;
  // The descendant axis finds the name at any depth but not the root node itself, so nesting does
  // not matter to callers.
  for (auto node : root.select_nodes(pugi::xpath_query(("descendant::" + std::string(name)).c_str()))) {
    found.push_back(node.node());
  }
  return found;
}

// Searches depth first and gives a null node, which tests as false, when nothing matches.
pugi::xml_node firstElement(pugi::xml_node root, std::string_view name) {
  return root.find_node([&](pugi::xml_node node) { return node.type() == pugi::node_element && name == node.name(); });
}

// The text of all descendants, concatenated.
std::string wholeText(pugi::xml_node node) {
  std::string text;
  // Comments and processing instructions add nothing. For "<b>1</b>0" the nested call gives "1"
  // and the text after it adds "0", so the result is "10".
  for (auto child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      text += wholeText(child);
    }
  }
  return text;
}

template <typename T>
std::optional<T> decimal(std::string_view text) {
  // from_chars accepts a minus but no plus, so one leading plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12x" stops early and fails, and 3000000000 fails for a 32-bit
  // type as out of range.
  if (text.empty() || text.front() == '+' || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool isTrue(const std::optional<std::string>& text) {
  if (!text || text->size() != 4) return false;
  std::string lower;
  for (char c : *text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "true";
}

}  // namespace

std::string VMixTransitionDefinition::toString() const {
  return "VMixTransitionDefinition[number=" + std::to_string(number) + ", effect=" + effect +
         ", durationMillis=" + std::to_string(durationMillis) + "]";
}

// Spaces and control characters are cut from both ends before parsing. load_buffer works on its
// own copy, so the caller's text need not outlive the parser. Blank text also throws, since it has
// no document element.
VMixStateParser::VMixStateParser(std::string_view xml) {
  while (!xml.empty() && static_cast<unsigned char>(xml.front()) <= 32) xml.remove_prefix(1);
  while (!xml.empty() && static_cast<unsigned char>(xml.back()) <= 32) xml.remove_suffix(1);
  // The default parse skips a document type declaration and expands only the predefined entities.
  auto result = document_.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) throw std::invalid_argument(std::string("Unreadable vMix state: ") + result.description());
}

std::vector<SwitcherInput> VMixStateParser::getInputs() const {
  std::vector<SwitcherInput> inputs;
  for (auto input : elements(document_, "input")) {
    // A missing attribute reads as an empty string, so an input without a title is still listed.
    inputs.push_back({input.attribute("number").value(), input.attribute("title").value(), InputType::STANDARD});
  }
  return inputs;
}

std::vector<std::int32_t> VMixStateParser::getAvailableOverlays() const {
  std::vector<std::int32_t> overlays;
  for (auto group : elements(document_, "overlays")) {
    auto channels = elements(group, "overlay");
    // The cut comes before the numbers are checked, so an unreadable channel among the first eight
    // is not replaced by the ninth.
    if (channels.size() > 8) channels.resize(8);
    for (auto channel : channels) {
      std::string text = channel.attribute("number").value();
      auto number = decimal<std::int32_t>(text);
      if (!number || *number < 1) {
        log().warn("Failed to parse overlay number: %s (%s)", text,
                   number ? "Overlay number must be positive" : "not a number");
        continue;
      }
      overlays.push_back(*number);
    }
  }
  return overlays;
}

std::vector<VMixTransitionDefinition> VMixStateParser::getTransitions() const {
  std::vector<VMixTransitionDefinition> transitions;
  for (auto transition : elements(document_, "transition")) {
    std::string numberText = transition.attribute("number").value();
    std::string effect = transition.attribute("effect").value();
    std::string durationText = transition.attribute("duration").value();
    auto number = decimal<std::int32_t>(numberText);
    auto duration = decimal<std::int64_t>(durationText);
    bool blank = effect.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    // One bad attribute drops the whole button. Zero is a valid duration; the numbers 0 and 5 are
    // not valid buttons.
    if (!number || !duration || *number < 1 || *number > 4 || *duration < 0 || blank) {
      log().warn("Ignoring invalid vMix transition: number=%s, effect=%s, duration=%s", numberText, effect,
                 durationText);
      continue;
    }
    transitions.push_back({*number, effect, *duration});
  }
  return transitions;
}

pugi::xml_node VMixStateParser::mixElement(std::int32_t mix) const {
  // The number is compared as text: mix 1 looks for "2", and an element numbered "02" would not
  // match.
  auto wanted = std::to_string(mix + 1);
  for (auto element : elements(document_, "mix")) {
    if (wanted == element.attribute("number").value()) return element;
  }
  return {};
}

std::optional<std::string> VMixStateParser::busInput(std::int32_t mix, std::string_view bus) const {
  // Mix 0 takes the first element of that name in the whole document, which relies on the main one
  // standing before those nested in mix elements.
  if (mix == 0) return getProperty(bus);
  auto element = mixElement(mix);
  if (!element) return std::nullopt;
  auto found = firstElement(element, bus);
  if (!found) return std::nullopt;
  return wholeText(found);
}

std::optional<std::string> VMixStateParser::getActiveInput(std::int32_t mix) const {
  return busInput(mix, "active");
}

std::optional<std::string> VMixStateParser::getPreviewInput(std::int32_t mix) const {
  return busInput(mix, "preview");
}

bool VMixStateParser::isRecording() const {
  // A missing element counts as not recording; upper and lower case are treated alike.
  return isTrue(getProperty("recording"));
}

bool VMixStateParser::isStreaming() const {
  return isTrue(getProperty("streaming"));
}

std::optional<std::string> VMixStateParser::getProperty(std::string_view name) const {
  auto found = firstElement(document_, name);
  if (!found) return std::nullopt;
  return wholeText(found);
}

}  // namespace tavo::switcher::vmix
