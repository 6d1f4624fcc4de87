/*
 * Queues log lines from any thread and writes them on one detached writer thread. Line and Output
 * push onto a shared deque under a mutex, or count the line as dropped once kMaxQueued wait; Run
 * pops one line at a time and writes it outside the lock. The queued and done counters let Flush
 * wait for what was queued so far, and the destructor sets stopping and waits, bounded, for the
 * writer to drain the queue.
 */
#include "server/base/Log.h"

#include <unistd.h>

#include <cerrno>

namespace tsukikage::server {

namespace {

constexpr char kPrefix[] = "tsukikage-server: ";

// The whole line and its end to a descriptor, however the kernel parts it.
void WriteLine(int fd, const std::string& line)
{
    // Line and newline in one buffer let a single write usually carry the whole line.
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // On any other error, or a write of zero bytes, the rest of the line is given up rather
        // than retried.
        if (wrote <= 0)
            return;
        done += static_cast<size_t>(wrote);
    }
}

} // namespace

struct Log::Shared {
    Sink messages;
    Sink output;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    struct Item {
        bool output;
        std::string line;
    };
    std::deque<Item> queue;
    std::size_t dropped = 0; // in all
    std::size_t droppedUntold = 0; // since the last line about it
    unsigned long long queued = 0; // lines queued in all
    unsigned long long done = 0; // lines written (or dropped) in all
    bool stopping = false;
    bool finished = false;

    void Write(const Item& item) const
    {
        // A line without a sink goes to descriptor 1 for output and 2 for messages.
        const Sink& sink = item.output ? output : messages;
        if (sink)
            sink(item.line);
        else
            WriteLine(item.output ? 1 : 2, item.line);
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty() || droppedUntold > 0; });
            // The dropped-lines notice goes to the messages sink, ahead of the next queued line.
            if (droppedUntold > 0) {
                const std::size_t count = droppedUntold;
                droppedUntold = 0;
                // The lock is released while writing, so callers can keep queueing while a sink
                // stalls.
                lock.unlock();
                Write({ false,
                    kPrefix + std::to_string(count)
                        + " log lines dropped: the log's reader did not keep up" });
                lock.lock();
                continue;
            }
            // Reached only when stopping with nothing queued, so every line queued before the end
            // is written before the writer finishes.
            if (queue.empty()) {
                finished = true;
                written.notify_all();
                return;
            }
            Item item = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            Write(item);
            lock.lock();
            // done counts a line only once written, so Flush returns after the write itself.
            ++done;
            written.notify_all();
        }
    }
};

Log::Log(Sink messages, Sink output)
    : shared_(std::make_shared<Shared>())
{
    shared_->messages = std::move(messages);
    shared_->output = std::move(output);
    // The thread holds its own copy of the shared pointer, so the state outlives the Log while the
    // writer is still stuck in a sink.
    std::thread([shared = shared_] { shared->Run(); }).detach();
}

Log::~Log()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    // The writer keeps its own share of the state: one stalled in a sink
    // past the wait finishes on its own, or with the process.
    std::unique_lock lock(shared_->mutex);
    shared_->written.wait_for(lock, kFinishWithin, [this] { return shared_->finished; });
}

void Log::Line(const std::string& text) const
{
    Queue(false, text);
}

void Log::Output(const std::string& text) const
{
    Queue(true, text);
}

void Log::Queue(bool output, const std::string& text) const
{
    {
        std::lock_guard lock(shared_->mutex);
        // Full queue: the line is counted, not stored, and Queue returns without waiting.
        if (shared_->queue.size() >= kMaxQueued) {
            ++shared_->dropped;
            ++shared_->droppedUntold;
            return;
        }
        shared_->queue.push_back({ output, kPrefix + text });
        ++shared_->queued;
    }
    shared_->wake.notify_one();
}

bool Log::Flush(std::chrono::milliseconds within) const
{
    std::unique_lock lock(shared_->mutex);
    // Only lines queued before this call are awaited; lines queued later can keep the writer busy
    // without delaying the answer.
    const unsigned long long target = shared_->queued;
    return shared_->written.wait_for(
        lock, within, [this, target] { return shared_->done >= target || shared_->finished; });
}

std::size_t Log::Dropped() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

bool LogThrottle::Due()
{
    const auto now = std::chrono::steady_clock::now();
    // The first call is always due; later calls within the interval only add to the held count,
    // which the next due call moves into told_.
    if (any_ && now - last_ < interval_) {
        ++held_;
        return false;
    }
    any_ = true;
    last_ = now;
    told_ = held_;
    held_ = 0;
    return true;
}

} // namespace tsukikage::server
