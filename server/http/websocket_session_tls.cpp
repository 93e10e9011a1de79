#include "http/websocket_session_impl.h"

namespace tavo::http {

template class WebSocketSession<TlsStream>;

}  // namespace tavo::http
