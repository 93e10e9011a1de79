/*
 * Instantiates for TLS connections those session members that session_impl.h defines.
 */
#include "http/session_impl.h"

namespace tavo::http {

template class HttpSession<TlsStream>;

}  // namespace tavo::http
