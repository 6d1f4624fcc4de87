/*
 * Builds replies finished later on another thread, the security headers of pages, and the handling
 * of a single byte range. A LaterReply's Complete and WhenComplete may come in either order: under
 * the mutex, whichever comes second delivers, so the reply reaches the deliverer once. Delivery
 * runs outside the lock.
 */
#include "server/base/Reply.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace tsukikage::server {

namespace {

// Accepts only a whole run of digits: empty text, a sign, other characters or overflow give
// nothing.
std::optional<unsigned long long> Number(std::string_view text)
{
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

LaterReply::~LaterReply()
{
    // Nobody holds the completion any more and it was never completed: the
    // client waits for nothing.
    if (!completed_ && deliver_)
        deliver_(Reply::Status(500, "Internal Server Error\n"));
}

bool LaterReply::Complete(Reply reply)
{
    // A reply that itself waits for later cannot be delivered again, so it becomes a 500.
    if (reply.later)
        reply = Reply::Status(500, "Internal Server Error\n");
    Deliver deliver;
    {
        std::lock_guard lock(mutex_);
        if (completed_)
            return false;
        completed_ = true;
        // No deliverer yet: the reply waits for WhenComplete.
        if (!deliver_) {
            reply_ = std::move(reply);
            return true;
        }
        deliver = std::move(deliver_);
        deliver_ = nullptr;
    }
    // Called outside the lock, so the deliverer may take its own locks without the mutex held.
    deliver(std::move(reply));
    return true;
}

void LaterReply::WhenComplete(Deliver deliver)
{
    std::optional<Reply> ready;
    {
        std::lock_guard lock(mutex_);
        // Not completed yet: the deliverer waits for Complete.
        if (!reply_) {
            deliver_ = std::move(deliver);
            return;
        }
        ready = std::move(reply_);
        reply_.reset();
    }
    deliver(std::move(*ready));
}

std::vector<std::pair<std::string, std::string>> PageHeaders(std::string contentSecurityPolicy)
{
    return { { "Content-Security-Policy", std::move(contentSecurityPolicy) },
        { "X-Content-Type-Options", "nosniff" }, { "X-Frame-Options", "DENY" },
        { "Referrer-Policy", "no-referrer" } };
}

void ApplyByteRange(Reply& reply, std::string_view range)
{
    constexpr std::string_view unit = "bytes=";
    // Any other request or reply is left whole as a 200.
    if (!reply.byteRanges || reply.status != 200 || range.substr(0, unit.size()) != unit)
        return;
    const std::string_view ranges = range.substr(unit.size());
    const size_t dash = ranges.find('-');
    // Several ranges are not served; the whole body goes out.
    if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos)
        return;
    const auto first = Number(ranges.substr(0, dash));
    const auto last = Number(ranges.substr(dash + 1));
    const std::string& whole = reply.Body();
    const unsigned long long size = whole.size();
    unsigned long long from = 0;
    unsigned long long to = 0;
    if (first) {
        if (!last && dash + 1 != ranges.size())
            return;
        if (last && *last < *first)
            return;
        from = *first;
        // With a 10-byte body, "bytes=2-" and "bytes=2-50" both give bytes 2 to 9.
        to = last ? std::min(*last, size - 1) : size - 1;
    } else {
        if (!last || dash != 0)
            return;
        if (*last == 0 || size == 0) {
            from = size; // nothing to give: unsatisfiable
        } else {
            // A suffix range: "bytes=-4" of 10 bytes gives 6 to 9; "bytes=-50" gives 0 to 9.
            from = size - std::min(*last, size);
            to = size - 1;
        }
    }
    // Starting at or past the end, as "bytes=10-" of 10 bytes, the range cannot be served.
    if (from >= size) {
        reply.status = 416;
        reply.contentRange = "bytes */" + std::to_string(size);
        reply.body.clear();
        reply.shared.reset();
        return;
    }
    reply.status = 206;
    reply.contentRange
        = "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size);
    // Only the part is copied; the shared whole stays as it is.
    std::string part = whole.substr(from, to - from + 1);
    reply.shared.reset();
    reply.body = std::move(part);
}

} // namespace tsukikage::server
