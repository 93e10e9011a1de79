/*
 * Instantiates start() alone for TLS streams.
 */
#include "http/websocket_session_accept_impl.h"

namespace tavo::http {

template void WebSocketSession<TlsStream>::start(boost::beast::http::request<boost::beast::http::string_body> upgrade);

}  // namespace tavo::http
