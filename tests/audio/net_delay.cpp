// tsukikage-net-delay QUEUE MILLISECONDS [STALL_MILLISECONDS]: holds every
// packet that netfilter hands to the queue for the given time, then lets it
// go on, in the order the packets came. With iptables' NFQUEUE on a network
// namespace's link in both directions, each direction is delayed by the time
// given: a round trip of twice that. It stands in for tc's netem where the
// kernel has none. With a stall time, SIGUSR1 stalls the link: every packet
// held or arriving is held until that long after the signal, then all go on
// in order, as over a link that stopped for a while and lost nothing.
// Runs until SIGINT or SIGTERM; only inside a namespace of the test's own.

// The C library's network headers before the kernel's, which step back
// for what the C library already defined.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Held {
    std::uint32_t id;
    Clock::time_point due;
};

struct Queue {
    nfq_q_handle* handle = nullptr;
    std::deque<Held> held;
    std::chrono::microseconds delay { 0 };
    Clock::time_point stalledUntil {};
};

volatile std::sig_atomic_t stopping = 0;
volatile std::sig_atomic_t stallAsked = 0;

int OnPacket(nfq_q_handle*, nfgenmsg*, nfq_data* data, void* context)
{
    auto& queue = *static_cast<Queue*>(context);
    const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
    if (header)
        queue.held.push_back(
            { ntohl(header->packet_id), std::max(Clock::now() + queue.delay, queue.stalledUntil) });
    return 0;
}

void Release(Queue& queue, Clock::time_point now)
{
    while (!queue.held.empty() && queue.held.front().due <= now) {
        nfq_set_verdict(queue.handle, queue.held.front().id, NF_ACCEPT, 0, nullptr);
        queue.held.pop_front();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tsukikage-net-delay QUEUE MILLISECONDS [STALL_MILLISECONDS]\n");
        return 2;
    }
    const int queueNumber = std::atoi(argv[1]);
    Queue queue;
    queue.delay = std::chrono::milliseconds(std::atoi(argv[2]));
    const std::chrono::milliseconds stall(argc == 4 ? std::atoi(argv[3]) : 0);

    nfq_handle* netlink = nfq_open();
    if (!netlink) {
        std::perror("tsukikage-net-delay: nfq_open");
        return 1;
    }
    queue.handle = nfq_create_queue(netlink, static_cast<std::uint16_t>(queueNumber), OnPacket, &queue);
    if (!queue.handle || nfq_set_mode(queue.handle, NFQNL_COPY_META, 0) < 0) {
        std::perror("tsukikage-net-delay: queue");
        return 1;
    }
    nfq_set_queue_maxlen(queue.handle, 8192);
    const int fd = nfq_fd(netlink);
    int buffer = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);

    std::signal(SIGINT, [](int) { stopping = 1; });
    std::signal(SIGTERM, [](int) { stopping = 1; });
    if (stall.count() > 0)
        std::signal(SIGUSR1, [](int) { stallAsked = 1; });
    std::printf("tsukikage-net-delay: queue %d, %s ms each way\n", queueNumber, argv[2]);
    std::fflush(stdout);

    char packet[65536];
    while (!stopping) {
        const auto now = Clock::now();
        if (stallAsked) {
            stallAsked = 0;
            queue.stalledUntil = now + stall;
            for (Held& held : queue.held)
                held.due = std::max(held.due, queue.stalledUntil);
            std::printf("tsukikage-net-delay: stalled for %lld ms\n", static_cast<long long>(stall.count()));
            std::fflush(stdout);
        }
        Release(queue, now);
        timespec wait { 1, 0 };
        if (!queue.held.empty()) {
            const auto left
                = std::chrono::duration_cast<std::chrono::nanoseconds>(queue.held.front().due - now);
            wait = { static_cast<time_t>(left.count() / 1000000000),
                static_cast<long>(left.count() % 1000000000) };
        }
        pollfd watched { fd, POLLIN, 0 };
        const int ready = ppoll(&watched, 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::perror("tsukikage-net-delay: poll");
            return 1;
        }
        if (ready > 0) {
            // Everything waiting now, without blocking.
            for (;;) {
                const ssize_t got = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
                if (got < 0) {
                    if (errno == ENOBUFS) {
                        std::fprintf(stderr, "tsukikage-net-delay: packets lost: receive buffer full\n");
                        continue;
                    }
                    break;
                }
                nfq_handle_packet(netlink, packet, static_cast<int>(got));
            }
        }
    }
    // Whatever is still held goes on now.
    Release(queue, Clock::time_point::max());
    nfq_destroy_queue(queue.handle);
    nfq_close(netlink);
    return 0;
}
