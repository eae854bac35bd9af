#pragma once
// How the peer servers treat their connections: kept alive between requests as a real server
// keeps them, and a stop that ends open connections at once instead of waiting for each
// client's idle one to time out.

#include <thread>

namespace httplib {
class Server;
}

namespace peers {

// Connections stay open `idleSeconds` after an answer for the client's next request, for any
// number of requests, with enough workers that idle connections do not hold new ones back.
// Call before the server listens.
void keepConnectionsAlive(httplib::Server& server, int idleSeconds = 5);

// Stops `server`, which listens on `port`: no new connections, the open ones shut down (a
// request still being answered loses its answer), then `thread`, the one serving, is joined.
void stopServing(httplib::Server& server, std::thread& thread, int port);

}  // namespace peers
