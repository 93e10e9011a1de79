/*
 * Instantiates the whole session class for plain streams in a single translation unit.
 */
#include "http/websocket_session_accept_impl.h"
#include "http/websocket_session_io_impl.h"

namespace tavo::http {

template class WebSocketSession<PlainStream>;

}  // namespace tavo::http
