// The plain loopback client of the tests, compiled once for all of them. It lives in the HTTP library beside its
// header; a program that does not use it does not link it.

#include "http/test_client.h"

namespace tavo::http::testing {

template class BasicTestClient<false>;
template void BasicTestClient<false>::write(TestRequest&);

}  // namespace tavo::http::testing
