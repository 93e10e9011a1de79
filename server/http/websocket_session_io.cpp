/*
 * Instantiates the plain-stream session members that read messages, drain the send queue and send
 * the close frame.
 */
#include "http/websocket_session_io_impl.h"

namespace tavo::http {

template void WebSocketSession<PlainStream>::read();
template void WebSocketSession<PlainStream>::onRead(beast::error_code, std::size_t);
template void WebSocketSession<PlainStream>::pumpSend();
template void WebSocketSession<PlainStream>::onWritten(beast::error_code, std::size_t);
template void WebSocketSession<PlainStream>::sendClose(std::uint16_t, std::string);

}  // namespace tavo::http
