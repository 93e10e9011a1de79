/*
 * Decides whether a response is worth compressing and may be compressed, then gzips its body in
 * one pass. applyGzip() drives the rest: it looks at the response first, then at what the request
 * accepts, and replaces the body last.
 */
#include "http/gzip.h"

#include <zlib.h>

#include <boost/algorithm/string.hpp>
#include <stdexcept>

namespace tavo::http {
namespace {
constexpr std::size_t kMinimumBody = 512;
}

bool acceptsGzip(std::string_view acceptEncoding) {
  std::vector<std::string> codings;
  boost::algorithm::split(codings, acceptEncoding, boost::algorithm::is_any_of(","));
  for (auto& coding : codings) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, coding, boost::algorithm::is_any_of(";"));
    // "deflate, gzip;q=0.8" gives the names "deflate" and "gzip"; the second matches, and its q is
    // not zero, so the answer is true.
    auto name = boost::algorithm::trim_copy(parts.front());
    if (!boost::algorithm::iequals(name, "gzip") && name != "*") continue;
    bool refused = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      auto parameter = boost::algorithm::erase_all_copy(parts[i], " ");
      if (parameter == "q=0" || parameter == "q=0.0" || parameter == "q=0.00" || parameter == "q=0.000") {
        refused = true;
      }
    }
    if (!refused) return true;
  }
  return false;
}

bool isCompressible(std::string_view contentType) {
  // "Text/HTML; charset=utf-8" becomes "text/html". Without a semicolon find() gives npos and the
  // whole value is taken.
  auto type = boost::algorithm::to_lower_copy(std::string(contentType.substr(0, contentType.find(';'))));
  boost::algorithm::trim(type);
  return type.starts_with("text/") || type == "application/json" || type == "application/javascript" ||
         type == "application/xml" || type == "image/svg+xml" || type.ends_with("+json") || type.ends_with("+xml");
}

std::string gzipCompress(std::string_view data) {
  z_stream stream{};
  // 15 window bits plus 16 selects the gzip wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip initialisation failed");
  }
  // deflateBound() gives the worst-case size, so a single deflate() with Z_FINISH has room to end
  // the stream; any other result is a failure.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Before the throw, so that zlib's state is freed on failure too.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
  return out;
}

void applyGzip(const Request& request, Response& response) {
  if (response.stream || response.body.size() < kMinimumBody || response.header("Content-Encoding")) return;
  auto contentType = response.header("Content-Type");
  if (!contentType || !isCompressible(*contentType)) return;
  // Set before the request is looked at: a cache must know that the plain answer depends on
  // Accept-Encoding as well.
  response.withHeader("Vary", "Accept-Encoding");
  auto accept = request.header("Accept-Encoding");
  if (!accept || !acceptsGzip(*accept)) return;
  response.body = gzipCompress(response.body);
  response.withHeader("Content-Encoding", "gzip");
}

}  // namespace tavo::http
