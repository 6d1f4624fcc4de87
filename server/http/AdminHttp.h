#pragma once

#include <httplib.h>

#include <chrono>

namespace tsukikage::server {

// The admin port's HTTP engine: cpp-httplib's server, one request a
// connection, each connection on one of a few threads, with a watch on how
// long a connection may take: its first byte within kIdleLimit, its whole
// header within kHeaderLimit of its start. A local program that sends its
// header a byte at a time (or nothing) holds a thread that long at most,
// never every command's turn. Reads and writes of the body wait at most
// kReadWait and kWriteWait for the peer each time.
class AdminHttp : public httplib::Server {
public:
    static constexpr std::chrono::seconds kIdleLimit { 1 };
    static constexpr std::chrono::seconds kHeaderLimit { 3 };
    static constexpr std::chrono::seconds kReadWait { 2 };
    static constexpr std::chrono::seconds kWriteWait { 5 };

    AdminHttp();

    // From a handler on the connection's own thread: the request's header
    // has been read whole, its limit no longer holds.
    static void HeaderRead();

private:
    bool process_and_close_socket(socket_t sock) override;
};

} // namespace tsukikage::server
