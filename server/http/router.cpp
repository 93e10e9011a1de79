/*
 * Maps requests to handlers by method and path pattern. Patterns are split into segments when a
 * route is added, and a request path is split the same way, so that findRoute() compares just the
 * routes with the same number of segments. handle() runs the filters, then dispatch(), then the
 * not-found handler, which may answer or name another path to dispatch. handleUpgrade() does the
 * like for WebSocket routes in a table of their own. blockingOf() predicts, without running
 * anything but the filters' predicates, whether a request may block its thread.
 */
#include "http/router.h"

#include <algorithm>
#include <stdexcept>

#include "core/logging.h"

namespace tavo::http {
namespace {

const core::Logger& log() {
  static const core::Logger logger("tavo.http");
  return logger;
}

// Calls `visit` with each non-empty segment of the path.
template <typename F>
void forEachSegment(std::string_view path, F&& visit) {
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    // The remainder keeps its leading slash, which the next round strips; "/a//b/" therefore
    // visits "a" and "b".
    auto slash = path.find('/');
    visit(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
}

// Runs a filter, handler or fallback so that an exception is logged and becomes a 500. Callers get
// that 500 like any other answer, so a filter that throws refuses the request.
template <typename F>
std::optional<Response> guarded(const char* what, const Request& request, F&& call) {
  try {
    return call();
  } catch (const std::exception& error) {
    log().error("%s failed for %s %s: %s", what, request.method.c_str(), request.path.c_str(), error.what());
  } catch (...) {
    log().error("%s failed for %s %s", what, request.method.c_str(), request.path.c_str());
  }
  return Response::empty(500);
}

}  // namespace

std::vector<Router::Segment> Router::parsePattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') {
    throw std::invalid_argument("A route pattern must begin with '/': " + std::string(pattern));
  }
  std::vector<Segment> segments;
  forEachSegment(pattern, [&](std::string_view part) {
    if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
      segments.push_back({std::string(part.substr(1, part.size() - 2)), true});
    } else if (part.find_first_of("{}") != std::string_view::npos) {
      throw std::invalid_argument("A route parameter must fill a whole segment: " + std::string(pattern));
    } else {
      segments.push_back({std::string(part), false});
    }
  });
  // matches() gives each segment position one bit, so the depth has to stay within kMaxSegments.
  if (segments.size() > kMaxSegments) {
    throw std::invalid_argument("A route pattern has more than " + std::to_string(kMaxSegments) +
                                " segments: " + std::string(pattern));
  }
  return segments;
}

Router::PathSegments Router::splitRequestPath(std::string_view path) {
  PathSegments segments;
  forEachSegment(path, [&](std::string_view part) {
    // Segments beyond the limit are counted but not stored; findRoute() refuses such a path by its
    // count.
    if (segments.count < kMaxSegments) segments.items[segments.count] = part;
    ++segments.count;
  });
  return segments;
}

void Router::add(std::string method, std::string_view pattern, Handler handler, Blocking blocking) {
  if (!handler) throw std::invalid_argument("A route needs a handler");
  auto segments = parsePattern(pattern);
  for (const auto& route : routes_.routes) {
    bool samePattern = std::equal(route.segments.begin(), route.segments.end(), segments.begin(), segments.end(),
                                  [](const Segment& a, const Segment& b) {
                                    // Parameter names do not matter here: "/a/{x}" and "/a/{y}"
                                    // match the same paths and count as duplicates.
                                    return a.parameter == b.parameter && (a.parameter || a.text == b.text);
                                  });
    if (route.method == method && samePattern) {
      throw std::invalid_argument("A route for " + method + " " + std::string(pattern) + " exists already");
    }
  }
  routes_.add({std::move(method), std::move(segments), std::move(handler), {}, blocking});
}

void Router::addWebSocket(std::string_view pattern, std::shared_ptr<WebSocketHandler> handler,
                          SendQueueSettings queue) {
  if (!handler) throw std::invalid_argument("A WebSocket route needs a handler");
  webSockets_.add({"GET", parsePattern(pattern), {}, {std::move(handler), queue}});
}

void Router::RouteTable::add(Route route) {
  // The index is taken before the push, so it is that of the new route. Indexes stay valid when
  // the vector reallocates, which pointers would not.
  byDepth[route.segments.size()].push_back(routes.size());
  routes.push_back(std::move(route));
}

// Both lists grow together, one entry per filter; blockingOf() relies on an entry for a filter
// without a predicate too.
void Router::addFilter(RequestFilter filter, FilterBlocks blocks) {
  filters_.push_back(std::move(filter));
  filterBlocks_.push_back(std::move(blocks));
}
void Router::setFallback(FallbackHandler fallback) {
  fallback_ = std::move(fallback);
}
void Router::setNotFoundHandler(NotFoundHandler handler) {
  notFound_ = std::move(handler);
}

// Returns nullopt for no match, otherwise a bit set of the literal segments. A match made of
// parameters alone gives 0, which is still a match.
std::optional<std::uint32_t> Router::matches(const Route& route, const PathSegments& path) {
  if (route.segments.size() != path.count) return std::nullopt;
  std::uint32_t specificity = 0;
  // From the end: routes of one depth mostly share their first segments ("/api/system/...").
  for (std::size_t i = path.count; i-- > 0;) {
    const auto& segment = route.segments[i];
    if (segment.parameter) continue;
    if (segment.text != path.items[i]) return std::nullopt;
    // Earlier segments get higher bits, so the leftmost literal decides: for "/a/b", "/a/{x}"
    // beats "/{y}/b".
    specificity |= 1u << (kMaxSegments - 1 - i);
  }
  return specificity;
}

void Router::bindParameters(const Route& route, const PathSegments& path, Request& request) {
  // Clearing drops what an earlier match may have left in the request.
  request.pathParams.clear();
  for (std::size_t i = 0; i < path.count; ++i) {
    if (route.segments[i].parameter) request.pathParams[route.segments[i].text] = std::string(path.items[i]);
  }
}

const Router::Route* Router::findRoute(const RouteTable& table, const PathSegments& path, const std::string& method,
                                       std::vector<std::string>* allowed) const {
  // Has to come before the table lookup, as the count is used as an index into byDepth.
  if (path.count > kMaxSegments) return nullptr;
  const Route* best = nullptr;
  std::uint32_t bestSpecificity = 0;
  for (auto index : table.byDepth[path.count]) {
    const auto& route = table.routes[index];
    auto specificity = matches(route, path);
    if (!specificity) continue;
    // The path fits but the method does not; dispatch() turns the methods collected here into the
    // Allow header.
    if (route.method != method) {
      if (allowed) allowed->push_back(route.method);
      continue;
    }
    // The strict comparison lets the route added first win a tie.
    if (!best || *specificity > bestSpecificity) {
      best = &route;
      bestSpecificity = *specificity;
    }
  }
  return best;
}

std::optional<Response> Router::runFilters(const Request& request) const {
  for (const auto& filter : filters_) {
    auto refusal = guarded("Request filter", request, [&] { return filter(request); });
    // The first refusal ends the run, so the order in which filters were added matters.
    if (refusal) return refusal;
  }
  return std::nullopt;
}

// Tries the routes, then the fallback, then a 405 if the path exists under other methods. nullopt
// means nothing knows the path, which leaves the decision to handle().
std::optional<Response> Router::dispatch(Request& request) const {
  std::vector<std::string> allowed;
  const auto path = splitRequestPath(request.path);
  const Route* route = findRoute(routes_, path, request.method, &allowed);
  // HEAD is answered by the GET route; the connection leaves the body out.
  if (!route && request.method == "HEAD") route = findRoute(routes_, path, "GET", nullptr);
  if (route) {
    bindParameters(*route, path, request);
    return guarded("Handler", request, [&] { return std::optional<Response>(route->handler(request)); });
  }
  // The fallback comes before the 405, so a GET for a path that has just a POST route is offered
  // to it first.
  if (fallback_ && (request.method == "GET" || request.method == "HEAD")) {
    auto answer = guarded("Fallback", request, [&] { return fallback_(request); });
    if (answer) return answer;
  }
  if (!allowed.empty()) {
    // Sorting puts equal methods side by side for unique(), as when two patterns with the same
    // method fit the path.
    std::sort(allowed.begin(), allowed.end());
    allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
    std::string allow;
    for (const auto& method : allowed) allow += (allow.empty() ? "" : ", ") + method;
    return Response::empty(405).withHeader("Allow", allow);
  }
  return std::nullopt;
}

Response Router::handle(Request& request) const {
  // Filters run ahead of the routing, so they can also refuse a path that has no route.
  if (auto refusal = runFilters(request)) return std::move(*refusal);
  if (auto answer = dispatch(request)) return std::move(*answer);
  if (!notFound_) return Response::empty(404);
  std::variant<Response, Reroute> decision = Response::empty(404);
  try {
    decision = notFound_(request);
  } catch (const std::exception& error) {
    log().error("Not-found handler failed for %s: %s", request.path.c_str(), error.what());
    return Response::empty(500);
  }
  if (auto* response = std::get_if<Response>(&decision)) return std::move(*response);
  // A rerouted request is dispatched once more only; what finds nothing then is simply not found.
  request.path = std::get<Reroute>(decision).path;
  if (auto answer = dispatch(request)) return std::move(*answer);
  return Response::empty(404);
}

Blocking Router::blockingOf(const Request& request) const {
  try {
    const auto path = splitRequestPath(request.path);
    const Route* route = findRoute(routes_, path, request.method, nullptr);
    if (!route && request.method == "HEAD") route = findRoute(routes_, path, "GET", nullptr);
    // Without a route the fallback or not-found handler may run, and nothing is known about how
    // long those take.
    if (!route) return Blocking::May;
    if (route->blocking != Blocking::Never) return route->blocking;
    for (const auto& blocks : filterBlocks_) {
      // A filter that came without a predicate counts as blocking. Never is returned when the
      // route and the filters all rule blocking out for this request.
      if (!blocks || blocks(request)) return Blocking::May;
    }
    return Blocking::Never;
  } catch (...) {
    return Blocking::May;  // the worker pool then runs the request, and reports what fails
  }
}

// Yields either an HTTP answer that refuses the upgrade or the handler and queue settings of the
// matching route, with the path parameters already bound in the request.
std::variant<Response, Router::WebSocketRoute> Router::handleUpgrade(Request& request) const {
  if (auto refusal = runFilters(request)) return std::move(*refusal);
  if (request.method != "GET") return Response::empty(405).withHeader("Allow", "GET");
  const auto path = splitRequestPath(request.path);
  const Route* route = findRoute(webSockets_, path, "GET", nullptr);
  if (!route) return Response::empty(404);
  bindParameters(*route, path, request);
  return route->webSocket;
}

}  // namespace tavo::http
