#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace tavo::http {

// Serves the browser interface's files from one web root folder for GET and HEAD: "/" and folders answer their
// index.html. Nothing outside the root is ever read. The HTTP server installs it as the router's fallback.
class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);

  // The file's answer, or nullopt when the request is no GET/HEAD or no such file exists.
  std::optional<Response> serve(const Request& request) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::optional<std::filesystem::path> locate(std::string_view path) const;

  std::filesystem::path root_;
};

// Content type by file extension; "application/octet-stream" for unknown ones.
std::string contentTypeFor(const std::filesystem::path& file);

}  // namespace tavo::http
