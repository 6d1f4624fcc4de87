#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsukikage::server {

class LaterReply;

// The answer to one request, independent of the HTTP engine.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    // A large body shared by every answer that sends it (a recording, a
    // picture): sent from this one copy, never copied per request. Takes
    // the place of body when set.
    std::shared_ptr<const std::string> shared;
    // The methods a 405 names in its "Allow" field.
    std::string allow;
    // A file's bytes (a recording, a picture): "Accept-Ranges: bytes", and a
    // request for part of it gets that part, as from any web server. Media
    // players ask for parts when they seek, and take a whole file answered
    // instead for a broken stream.
    bool byteRanges = false;
    std::string contentRange; // "Content-Range" of a 206 or 416 answer
    // More header fields, for the pages people open in a browser.
    std::vector<std::pair<std::string, std::string>> headers;
    // Set: the answer comes later, through this completion object, and
    // everything else here is unused. See LaterReply.
    std::shared_ptr<LaterReply> later;

    const std::string& Body() const { return shared ? *shared : body; }

    static Reply Text(std::string body) { return Status(200, std::move(body)); }
    static Reply Status(int status, std::string body, std::string contentType = "text/plain")
    {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.contentType = std::move(contentType);
        return reply;
    }
    // A whole file from its shared copy; a range request gets a part of it.
    static Reply Shared(std::shared_ptr<const std::string> content, std::string contentType)
    {
        Reply reply = Status(200, {}, std::move(contentType));
        reply.shared = std::move(content);
        reply.byteRanges = true;
        return reply;
    }
    // The answer comes when later is completed (see LaterReply).
    static Reply Later(std::shared_ptr<LaterReply> later)
    {
        Reply reply;
        reply.later = std::move(later);
        return reply;
    }
};

// An answer a handler gives after it has returned: it returns
// Reply::Later(completion) and keeps the completion, and whoever decides
// the answer calls Complete(reply) on it, from any thread, when it is
// known. The client sees nothing of this but an answer that takes longer.
//
//   auto completion = std::make_shared<LaterReply>();
//   keep(completion);                        // e.g. with a claim's window
//   return Reply::Later(completion);
//   ...
//   completion->Complete(Reply::Text("1")); // any thread, once
//
// The players' engine takes it (the admin side does not): it reads no
// further request from that connection until the answer has gone out
// (answers go out in the order of the requests), and the completing
// thread only hands the answer over; the engine's own thread writes it.
// A connection that closes or ends in the meantime drops the answer, and
// so does an engine that stops: completing late is harmless. The
// connection's idle limit counts from the request, so a completion never
// given holds a connection for that long at most; a completion dropped
// by every holder without Complete answers 500, at once.
//
// Thread-safe. Complete takes effect once; later calls are ignored.
class LaterReply {
public:
    LaterReply() = default;
    ~LaterReply();
    LaterReply(const LaterReply&) = delete;
    LaterReply& operator=(const LaterReply&) = delete;

    // Gives the answer: true the first time, false (and ignored) after.
    // An answer that itself says later is answered 500.
    bool Complete(Reply reply);

    // The engine's side: deliver gets the answer once, on the completing
    // thread, or at once on this one when it is complete already. Set once.
    using Deliver = std::function<void(Reply)>;
    void WhenComplete(Deliver deliver);

private:
    std::mutex mutex_;
    bool completed_ = false;
    std::optional<Reply> reply_; // completed before the engine asked
    Deliver deliver_;
};

// The header fields of a page a browser shows: it runs only what the
// Content-Security-Policy given allows, is never framed by another page nor
// read as another type than it says, and tells no site it links where it
// was. The organiser's console and the players' standings page send them.
std::vector<std::pair<std::string, std::string>> PageHeaders(std::string contentSecurityPolicy);

// Narrows a whole-file reply to the one range of a "Range" header
// ("bytes=FIRST-LAST", "bytes=FIRST-", "bytes=-SUFFIX"): 206 with that part,
// 416 when it starts beyond the end. Anything else (no header, several
// ranges, another unit, a malformed one) leaves the whole file.
void ApplyByteRange(Reply& reply, std::string_view range);

} // namespace tsukikage::server
