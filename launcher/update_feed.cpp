/*
 * Reads the feed with pugixml by descending through first matches: "latest", a "version" below it,
 * then the name and the optional values below that. A missing step on the way to the name gives
 * nullopt, while markup that is not well-formed throws.
 */
#include "launcher/update_feed.h"

#include <pugixml.hpp>
#include <stdexcept>

#include "launcher/file_helper.h"

namespace tavo::launcher {
namespace {

// The first element named `name` below `parent`, at any depth, in document order.
pugi::xml_node firstBelow(const pugi::xml_node& parent, const char* name) {
  // The search is depth-first and leaves out the parent itself, so the closest match in the text
  // wins, not the shallowest.
  return parent.find_node([name](const pugi::xml_node& node) {
    return node.type() == pugi::node_element && std::string_view(node.name()) == name;
  });
}

// Joins the text of nested elements too: "2<b>.5</b>.0" gives "2.5.0".
std::string valueOf(const pugi::xml_node& element) {
  std::string text;
  for (auto node : element.select_nodes(".//text()")) text += node.node().value();
  return trimBlanks(text);
}

// Keeps absent and empty apart: no element gives nullopt, an empty element an empty string.
std::optional<std::string> optionalValue(const pugi::xml_node& parent, const char* name) {
  auto element = firstBelow(parent, name);
  if (!element) return std::nullopt;
  return valueOf(element);
}

}  // namespace

std::optional<UpdateOffer> parseUpdateFeed(const std::string& xml) {
  pugi::xml_document document;
  // No DOCTYPE processing and no entity expansion beyond the five predefined ones.
  auto options = pugi::parse_default & ~pugi::parse_doctype;
  auto result = document.load_buffer(xml.data(), xml.size(), options);
  if (!result) throw std::runtime_error(std::string("The update feed is not well-formed: ") + result.description());
  auto latest = firstBelow(document, "latest");
  if (!latest) return std::nullopt;
  auto version = firstBelow(latest, "version");
  if (!version) return std::nullopt;
  auto name = firstBelow(version, "name");
  if (!name) return std::nullopt;
  return UpdateOffer{valueOf(name), optionalValue(version, "upgradeVersion"), optionalValue(version, "upgradeLoc"),
                     optionalValue(version, "upgradeSignature")};
}

}  // namespace tavo::launcher
