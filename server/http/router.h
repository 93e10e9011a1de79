#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/request.h"
#include "http/response.h"
#include "http/websocket.h"

namespace tavo::http {

// Serves one route; runs on a worker thread, several at a time (on the connection's own thread if it never blocks).
using Handler = std::function<Response(const Request& request)>;
// Whether a route's handler may wait (database, disk, a camera's quick answer), only computes from memory, or
// waits on a peer for seconds (a camera's reply with its time-out, the next frame of a video input). A
// never-blocking route is answered on the connection's I/O thread when the filters allow it, saving two thread
// hops; a long one runs on threads of its own, so that waiting never holds the workers that answer the rest.
enum class Blocking { May, Never, Long };
// Sees every request (WebSocket upgrades included) before routing; an answer ends the request with it.
using RequestFilter = std::function<std::optional<Response>(const Request& request)>;
// Tells whether a filter's work on this request may block; a filter without one is taken to block.
using FilterBlocks = std::function<bool(const Request& request)>;
// Asked for GET/HEAD requests that no route serves (the static files); nullopt when it has nothing.
using FallbackHandler = std::function<std::optional<Response>(const Request& request)>;
// Tells the router to dispatch the request once more, method unchanged, at another path.
struct Reroute {
  std::string path;
};
// Decides what a request that nothing served gets.
using NotFoundHandler = std::function<std::variant<Response, Reroute>(const Request& request)>;

// Maps method and path to handlers. Patterns are absolute paths whose segments are literal or "{name}", which
// matches one segment and lands in Request::pathParams; a literal segment wins over a parameter at the same place.
// Everything is registered before the server starts; afterwards the router is only read, from many threads.
class Router {
 public:
  struct WebSocketRoute {
    std::shared_ptr<WebSocketHandler> handler;
    SendQueueSettings queue;
  };

  void add(std::string method, std::string_view pattern, Handler handler, Blocking blocking = Blocking::May);
  void addWebSocket(std::string_view pattern, std::shared_ptr<WebSocketHandler> handler, SendQueueSettings queue = {});
  void addFilter(RequestFilter filter, FilterBlocks blocks = {});
  void setFallback(FallbackHandler fallback);
  void setNotFoundHandler(NotFoundHandler handler);

  // Filters, route, fallback, not-found handling (at most one reroute). Never throws.
  Response handle(Request& request) const;
  // How the request's route blocks: Never only when no filter would block on it either, May for a request no
  // route serves. Never: handle() may run on an I/O thread; Long: on the waiting threads. Only looks: the path
  // parameters are bound when handle() dispatches. Never throws.
  Blocking blockingOf(const Request& request) const;
  bool neverBlocks(const Request& request) const { return blockingOf(request) == Blocking::Never; }
  // Filters, then the WebSocket route of the request's path, or the answer that refuses the upgrade.
  std::variant<Response, WebSocketRoute> handleUpgrade(Request& request) const;

 private:
  struct Segment {
    std::string text;
    bool parameter = false;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;
    WebSocketRoute webSocket;
    Blocking blocking = Blocking::May;
  };
  // Deeper patterns are refused, so that a request path splits into a fixed array without allocating.
  static constexpr std::size_t kMaxSegments = 32;
  // A request path's segments, viewing the path; `count` may exceed the stored ones, and then no route matches.
  struct PathSegments {
    std::array<std::string_view, kMaxSegments> items;
    std::size_t count = 0;
  };

  // Routes with their indexes by number of segments: a path is only compared with the routes as deep as it.
  struct RouteTable {
    std::vector<Route> routes;
    std::array<std::vector<std::size_t>, kMaxSegments + 1> byDepth;
    void add(Route route);
  };

  static std::vector<Segment> parsePattern(std::string_view pattern);
  static PathSegments splitRequestPath(std::string_view path);
  // One bit per literal segment, the first segment highest: a larger value is the more specific route.
  static std::optional<std::uint32_t> matches(const Route& route, const PathSegments& path);
  static void bindParameters(const Route& route, const PathSegments& path, Request& request);
  // The most specific route of `method` for the path; the methods of routes that match the path otherwise go to
  // `allowed`.
  const Route* findRoute(const RouteTable& table, const PathSegments& path, const std::string& method,
                         std::vector<std::string>* allowed) const;
  std::optional<Response> runFilters(const Request& request) const;
  std::optional<Response> dispatch(Request& request) const;

  RouteTable routes_;
  RouteTable webSockets_;
  std::vector<RequestFilter> filters_;
  std::vector<FilterBlocks> filterBlocks_;
  FallbackHandler fallback_;
  NotFoundHandler notFound_;
};

}  // namespace tavo::http
