#pragma once

#include <memory>
#include <string>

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

    const std::string& Body() const { return shared ? *shared : body; }

    static Reply Text(std::string body) { return Reply { 200, std::move(body), "text/plain", {}, {} }; }
    static Reply Status(int status, std::string body)
    {
        return Reply { status, std::move(body), "text/plain", {}, {} };
    }
    static Reply Shared(std::shared_ptr<const std::string> content, std::string contentType)
    {
        return Reply { 200, {}, std::move(contentType), std::move(content), {} };
    }
};

} // namespace tsukikage::server
