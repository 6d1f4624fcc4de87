#pragma once

#include "platform/Http.h"

#include <cstddef>
#include <string>

namespace tsukikage {

// Http on libcurl. One easy handle is kept for the life of the object and
// reused for every request, so the connection to the group's server stays
// open between polls. A request runs on the calling thread; while it waits
// for the network the RequestWait, when set, is called every kWaitTurn.
// Redirects are followed within the scheme, host and port they came from,
// at most kMaxRedirects of them; one anywhere else fails the request.
class CurlHttp final : public Http {
public:
    // Time limits of a request in seconds.
    struct Limits {
        long connect = 10; // to open the connection
        long stall = 15; // without a single byte arriving
        long text = 30; // a whole text request
        long download = 120; // a whole download
    };

    CurlHttp();
    explicit CurlHttp(Limits limits);
    // systemCertificates: the system's PEM bundle, verified against and added
    // to by TrustAlso (default: libcurl's own CA file, on Debian the system's
    // store /etc/ssl/certs/ca-certificates.crt).
    CurlHttp(Limits limits, std::string systemCertificates);
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    std::optional<std::string> Get(const std::string& url) override;
    bool Download(const std::string& url, const std::string& path) override;
    bool TrustAlso(const std::string& pemFile) override;

    static constexpr std::size_t kMaxTextBytes = 4u << 20; // 4 MiB
    static constexpr std::size_t kMaxDownloadBytes = 32u << 20; // 32 MiB
    static constexpr std::size_t kMaxCertificateFileBytes = 1u << 20; // 1 MiB
    static constexpr int kMaxRedirects = 5;
    static constexpr long kWaitTurnMs = 50;

private:
    bool Perform(const std::string& url, std::size_t limit, long totalSeconds, std::string& body);
    // One exchange with a server: the request's options set, the transfer
    // run to its end through the multi handle, the wait called meanwhile.
    int Transfer(const std::string& url, std::size_t limit, long timeoutMs, std::string& body, char* reason);

    Limits limits_;
    void* handle_ = nullptr; // CURL*
    void* multi_ = nullptr; // CURLM*: runs the transfers and keeps the open connections
    bool busy_ = false; // a request is under way (a second one from its wait fails)
    bool waited_ = false; // the wait was called for the request under way
    std::string systemCertificates_; // path of the system's bundle
    // The authorities verified against once TrustAlso added some: the
    // system's bundle followed by the added certificates. Empty: the system's
    // bundle alone.
    std::string trusted_;
};

} // namespace tsukikage
