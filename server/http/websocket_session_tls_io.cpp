#include "http/websocket_session_io_impl.h"

namespace tavo::http {

template void WebSocketSession<TlsStream>::read();
template void WebSocketSession<TlsStream>::onRead(beast::error_code, std::size_t);
template void WebSocketSession<TlsStream>::pumpSend();
template void WebSocketSession<TlsStream>::onWritten(beast::error_code, std::size_t);
template void WebSocketSession<TlsStream>::sendClose(std::uint16_t, std::string);

}  // namespace tavo::http
