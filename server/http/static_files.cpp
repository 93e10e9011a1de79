#include "http/static_files.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

namespace tavo::http {
namespace fs = std::filesystem;

StaticFiles::StaticFiles(fs::path root) : root_(std::move(root)) {}

std::string contentTypeFor(const fs::path& file) {
  static const std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".xml", "application/xml"},
  }};
  auto extension = file.extension().string();
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [suffix, type] : kTypes) {
    if (extension == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<fs::path> StaticFiles::locate(std::string_view path) const {
  // The path is normalized already (no "." or ".."), so joining cannot climb out of the root; symbolic links
  // inside the root are still checked against it.
  fs::path file = root_;
  if (path.size() > 1) file /= fs::path(std::string(path.substr(1)));
  std::error_code error;
  if (fs::is_directory(file, error)) file /= "index.html";
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  auto canonicalRoot = fs::weakly_canonical(root_, error);
  auto canonicalFile = fs::weakly_canonical(file, error);
  if (error) return std::nullopt;
  auto [rootEnd, fileIt] =
      std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), canonicalFile.begin(), canonicalFile.end());
  if (rootEnd != canonicalRoot.end()) return std::nullopt;
  return file;
}

std::optional<Response> StaticFiles::serve(const Request& request) const {
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  if (request.path.find('\\') != std::string::npos) return std::nullopt;
  // Dot-folders and dot-files (".git", ".env") are tooling beside the pages, never pages themselves.
  if (request.path.find("/.") != std::string::npos) return std::nullopt;
  auto file = locate(request.path);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  auto response = Response::text(200, std::move(content).str(), contentTypeFor(*file));
  // The start page names the current assets; the browser must ask again rather than keep an old one.
  if (file->filename() == "index.html") response.withHeader("Cache-Control", "no-cache");
  return response;
}

}  // namespace tavo::http
