#include "decklink/decklink_errors.h"

#include <algorithm>
#include <cctype>

namespace tavo::decklink {
namespace {

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

std::string shortTypeName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DeckLinkException& e) {
    return e.typeName();
  } catch (const NativeLinkError&) {
    return "NativeLinkError";
  } catch (const std::invalid_argument&) {
    return "InvalidArgumentError";
  } catch (const std::exception&) {
    return "RuntimeError";
  } catch (...) {
    return "UnknownError";
  }
}

std::string rootMessage(std::exception_ptr error) {
  if (!error) return "unknown";
  for (int depth = 0; depth < 64; ++depth) {
    try {
      std::rethrow_exception(error);
    } catch (const DeckLinkException& e) {
      if (e.cause()) {
        error = e.cause();
        continue;
      }
      std::string message = e.what();
      return blank(message) ? std::string(e.typeName()) : message;
    } catch (const std::exception& e) {
      std::string message = e.what();
      return blank(message) ? shortTypeName(error) : message;
    } catch (...) {
      return "unknown";
    }
  }
  return "unknown";
}

}  // namespace tavo::decklink
