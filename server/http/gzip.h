#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace tavo::http {

// True when an Accept-Encoding value admits gzip (not refused with q=0).
bool acceptsGzip(std::string_view acceptEncoding);
// Text, JSON, JavaScript, SVG and XML are worth compressing; images and fonts are compressed already.
bool isCompressible(std::string_view contentType);
std::string gzipCompress(std::string_view data);
// Compresses the response body in place when the request accepts gzip, the type is compressible and the body
// large enough to gain from it. Push streams are left alone.
void applyGzip(const Request& request, Response& response);

}  // namespace tavo::http
