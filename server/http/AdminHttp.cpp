/*
 * Serves the admin port with cpp-httplib, one request per connection, with every wait for the peer
 * bounded in time. process_and_close_socket waits up to kIdleLimit for a first byte, wraps the
 * socket in a TimedStream and has httplib process one request before the socket is closed.
 * TimedStream reads through its own buffer and bounds each poll by the read or write wait and,
 * until the header is done, by the header deadline. The thread-local current pointer lets the
 * static HeaderRead, called from a handler on the same thread, reach that connection's stream.
 */
#include "server/http/AdminHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tsukikage::server {

namespace {

using Steady = std::chrono::steady_clock;

// A connection's socket for cpp-httplib's request processing: reads through
// a buffer, and every wait for the peer ends at the read or write wait, or
// (until the header is read whole) at the header's deadline.
class TimedStream final : public httplib::Stream {
public:
    // The header deadline is an absolute time, set by the caller kHeaderLimit after the
    // connection's start.
    TimedStream(int fd, Steady::time_point headerDeadline)
        : fd_(fd)
        , headerDeadline_(headerDeadline)
    {
    }

    // Afterwards only the per-call read and write waits bound this connection.
    void HeaderRead() { headerRead_ = true; }

    // Bytes already buffered make the stream readable without a poll.
    bool is_readable() const override { return begin_ < end_ || Wait(POLLIN, AdminHttp::kReadWait); }
    bool is_writable() const override { return Wait(POLLOUT, AdminHttp::kWriteWait); }

    ssize_t read(char* ptr, size_t size) override
    {
        // One recv of up to 4096 bytes refills the buffer only when it is empty; larger requests
        // arrive over several calls.
        if (begin_ == end_) {
            if (!Wait(POLLIN, AdminHttp::kReadWait))
                return -1;
            ssize_t got = 0;
            do
                got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            while (got < 0 && errno == EINTR);
            // Zero (the peer closed) or -1 is passed to httplib unchanged.
            if (got <= 0)
                return got;
            begin_ = 0;
            end_ = static_cast<size_t>(got);
        }
        // For example, asking for 100 bytes with 300 buffered returns 100, and the next call is
        // served from the same buffer.
        const size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!Wait(POLLOUT, AdminHttp::kWriteWait))
            return -1;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; send may
        // write fewer than size bytes.
        ssize_t sent = 0;
        do
            sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        // If the address cannot be read, ip and port are left as they were.
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            Name(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            Name(address, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    static void Name(const sockaddr_storage& address, std::string& ip, int& port)
    {
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
            inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
            // An IPv4 peer reaching an IPv6 socket is named in plain IPv4 form, from the address's
            // last four bytes.
            if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
                inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
            else
                inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    // Whether the socket became ready for events within wait (and, before
    // the header is read, before its deadline).
    bool Wait(short events, std::chrono::milliseconds wait) const
    {
        // Whichever comes first: the call's own wait or, before the header is read, the header
        // deadline.
        auto until = Steady::now() + wait;
        if (!headerRead_)
            until = std::min(until, headerDeadline_);
        for (;;) {
            // The remaining time is recomputed on each pass, so an EINTR retry never extends the
            // wait; under a millisecond left counts as none.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now());
            if (left.count() <= 0)
                return false;
            pollfd ready { fd_, events, 0 };
            const int count = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (count > 0)
                return true;
            if (count < 0 && errno != EINTR)
                return false;
        }
    }

    int fd_;
    Steady::time_point headerDeadline_;
    bool headerRead_ = false;
    std::array<char, 4096> buffer_ {};
    size_t begin_ = 0;
    size_t end_ = 0;
};

// The stream of the connection this thread is serving.
thread_local TimedStream* current = nullptr;

} // namespace

AdminHttp::AdminHttp() = default;

// Does nothing off a connection's thread, where current is null.
void AdminHttp::HeaderRead()
{
    if (current)
        current->HeaderRead();
}

bool AdminHttp::process_and_close_socket(socket_t sock)
{
    const auto start = Steady::now();
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // The deadline counts from before the idle wait, so a first byte at 0.9 s leaves about 2.1 s
    // for the rest of the header.
    TimedStream stream(sock, start + kHeaderLimit);
    // Set only while this request is processed, and cleared before the stream goes out of scope.
    current = &stream;
    bool ok = false;
    // A connection that says nothing within the idle limit is closed.
    pollfd first { sock, POLLIN, 0 };
    // EINTR retries the poll with the full idle limit again.
    int ready = 0;
    do
        ready = ::poll(&first, 1, static_cast<int>(std::chrono::milliseconds(kIdleLimit).count()));
    while (ready < 0 && errno == EINTR);
    // On a timeout or poll error nothing is read and ok stays false.
    if (ready > 0) {
        bool closed = false;
        // process_request is called once, so a connection carries a single request.
        ok = process_request(stream, true, closed, nullptr);
    }
    current = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace tsukikage::server
