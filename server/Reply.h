#pragma once

#include <string>
#include <string_view>

namespace tsukikage::server {

// The answer to one request, independent of the HTTP engine.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    // A file's bytes (a recording, a picture): "Accept-Ranges: bytes", and a
    // request for part of it gets that part, as from any web server. Media
    // players ask for parts when they seek, and take a whole file answered
    // instead for a broken stream.
    bool byteRanges = false;
    std::string contentRange; // "Content-Range" of a 206 or 416 answer

    static Reply Text(std::string body) { return Reply { 200, std::move(body), "text/plain", false, {} }; }
    static Reply Status(int status, std::string body)
    {
        return Reply { status, std::move(body), "text/plain", false, {} };
    }
};

// Narrows a whole-file reply to the one range of a "Range" header
// ("bytes=FIRST-LAST", "bytes=FIRST-", "bytes=-SUFFIX"): 206 with that part,
// 416 when it starts beyond the end. Anything else (no header, several
// ranges, another unit, a malformed one) leaves the whole file.
void ApplyByteRange(Reply& reply, std::string_view range);

} // namespace tsukikage::server
