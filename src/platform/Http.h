#pragma once

#include <optional>
#include <string>

namespace tsukikage {

// What the requesting thread does while one of its requests waits for the
// network: the client keeps its windows drawn and its "終了" working, and
// holds back everything else until the request is over.
class RequestWait {
public:
    virtual ~RequestWait() = default;
    // Called again and again, a few times a second, while a request that is
    // slow to end waits; never for one that ends at once.
    virtual void Waiting() = 0;
    // The request Waiting was called for has ended (answered or failed).
    virtual void Ended() = 0;
};

// Synchronous HTTP GET and download. Any HTTP status is an answer; only "no
// response at all" (refused, unresolved, timed out, too large) is a failure.
class Http {
public:
    virtual ~Http() = default;

    // The wait of every later request (not owned; nullptr: none). Without
    // one a request holds its thread until it ends.
    virtual void SetRequestWait(RequestWait* wait) { wait_ = wait; }

    // One GET of an absolute URL; the body's bytes, or nullopt on failure.
    virtual std::optional<std::string> Get(const std::string& url) = 0;

    // Downloads an absolute URL into a local file (written to a temporary file
    // beside it and renamed into place). False when nothing was stored.
    // Paths here are UTF-8.
    virtual bool Download(const std::string& url, const std::string& path) = 0;

    // Trusts the certificate authorities in a PEM file as well as the
    // system's, for every later request. Certificates are always verified;
    // this only adds issuers. False (and nothing changes) when the file holds
    // no certificate.
    virtual bool TrustAlso(const std::string& pemFile) = 0;

protected:
    RequestWait* wait_ = nullptr;
};

} // namespace tsukikage
