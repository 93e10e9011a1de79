// The TLS loopback client of the tests, compiled once for all of them (see test_client.cpp).

#include "http/test_client_impl.h"

namespace tavo::http::testing {

template class BasicTestClient<true>;

}  // namespace tavo::http::testing
