#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsukikage::server {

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
