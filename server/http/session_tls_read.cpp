/*
 * Compiles the request-reading members for TLS connections in a translation unit of their own,
 * because a class-wide instantiation covers only the members whose definitions it can see.
 */
#include "http/session_read_impl.h"

namespace tavo::http {

template void HttpSession<TlsStream>::readRequest();
template void HttpSession<TlsStream>::onFirstBytes(beast::error_code, std::size_t);
template void HttpSession<TlsStream>::readHeader();
template void HttpSession<TlsStream>::onHeader(beast::error_code, std::size_t);
template void HttpSession<TlsStream>::readBody();
template void HttpSession<TlsStream>::onBody(beast::error_code, std::size_t);

}  // namespace tavo::http
