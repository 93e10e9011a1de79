// The plain loopback client of the tests, compiled once for all of them. It lives in the HTTP library beside its
// header; a program that does not use it does not link it.

#include "http/test_client_impl.h"

namespace tavo::http::testing {

template class BasicTestClient<false>;

}  // namespace tavo::http::testing
