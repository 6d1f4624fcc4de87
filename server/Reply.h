#pragma once

#include <string>

namespace tsukikage::server {

// The answer to one request, independent of the HTTP engine.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";

    static Reply Text(std::string body) { return Reply { 200, std::move(body), "text/plain" }; }
    static Reply Status(int status, std::string body)
    {
        return Reply { status, std::move(body), "text/plain" };
    }
};

} // namespace tsukikage::server
