#include "http/websocket_session_io_impl.h"

namespace tavo::http {

// Every member but start(), which websocket_session_tls.cpp instantiates.
template class WebSocketSession<TlsStream>;

}  // namespace tavo::http
