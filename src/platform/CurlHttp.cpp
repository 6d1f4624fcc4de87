#include "platform/CurlHttp.h"

#include "platform/LogStamp.h"

#include <QLoggingCategory>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

namespace tsukikage {

// Failed requests, with the URL and libcurl's reason, so that "no internet"
// can be told apart from a name, certificate or time-out failure. Quiet
// unless QT_LOGGING_RULES="tsukikage.net=true"; its debug level
// ("tsukikage.net.debug=true") adds every request with its monotonic start
// time and duration, to be set beside the group server's log.
Q_LOGGING_CATEGORY(lcNet, "tsukikage.net", QtWarningMsg)

namespace {

struct Sink {
    std::string* body;
    std::size_t limit;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->body->size() + bytes > sink->limit)
        return 0; // makes curl fail the transfer: larger than any real file
    sink->body->append(data, bytes);
    return bytes;
}

// The address as the log shows it: without user name or password. QUrl knows
// the user part of an address it can parse; of one it cannot (a port out of
// range, a "/" or "#" inside the password, no scheme), everything up to the
// last "@" goes, which may hide more than the user part but never less.
QString AddressForLog(const std::string& url)
{
    const QString text = QString::fromStdString(url);
    const QUrl parsed(text);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.toString(QUrl::RemoveUserInfo);
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return text;
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    const QString kept = scheme >= 0 && scheme < at ? text.left(scheme + 3) : QString();
    return kept + text.mid(at + 1);
}

// A path given in UTF-8 (as the callers' QStrings give it), whatever the
// system's own narrow encoding: Windows would take a plain std::string in
// its ANSI code page.
std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A file's bytes, at most limit of them. False when it cannot be read or is
// larger.
bool ReadFileUpTo(const std::string& path, std::size_t limit, std::string& text)
{
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        return false;
    text.assign(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad() || got > limit)
        return false;
    text.resize(got);
    return true;
}

// The certificates of a PEM text, each from its BEGIN line to its END line.
// Whatever lies around them (comments, a private key put there by mistake)
// is left out, so only certificates reach the verification.
std::string CertificatesOf(const std::string& text)
{
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    std::string found;
    for (size_t begin = text.find(kBegin); begin != std::string::npos; begin = text.find(kBegin, begin)) {
        const size_t end = text.find(kEnd, begin);
        if (end == std::string::npos)
            break;
        found.append(text, begin, end + kEnd.size() - begin);
        found += '\n';
        begin = end + kEnd.size();
    }
    return found;
}

// Scheme, host and port of an absolute URL, the port filled in where the
// scheme implies it; nothing when it cannot be read.
std::optional<std::string> OriginOf(const std::string& url)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return std::nullopt;
    std::optional<std::string> origin;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
            && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK
            && curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            std::string text = std::string(scheme) + "://" + host + ":" + port;
            for (char& ch : text)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            origin = text;
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

bool SameOrigin(const std::string& from, const std::string& to)
{
    const auto a = OriginOf(from);
    return a && a == OriginOf(to);
}

// A request that got no answer: false, with the reason in the log.
bool Failed(const std::string& url, const QString& why)
{
    if (lcNet().isInfoEnabled())
        qCInfo(lcNet).noquote() << "GET" << AddressForLog(url) << "failed:" << why;
    return false;
}

// libcurl's reason, with the detail of its error buffer.
QString Reason(CURLcode result, const char* detail = "")
{
    const QString text = QString::fromUtf8(curl_easy_strerror(result));
    return detail[0] ? text + QStringLiteral(" (%1)").arg(QString::fromUtf8(detail)) : text;
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CurlHttp::CurlHttp()
    : CurlHttp(Limits {})
{
}

CurlHttp::CurlHttp(Limits limits)
    : limits_(limits)
{
    InitCurlOnce();
    handle_ = curl_easy_init();
    multi_ = curl_multi_init();
    // The bundle libcurl verifies against by default: the system's store.
    char* bundle = nullptr;
    if (handle_ && curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_CAINFO, &bundle) == CURLE_OK
        && bundle)
        systemCertificates_ = bundle;
}

CurlHttp::CurlHttp(Limits limits, std::string systemCertificates)
    : CurlHttp(limits)
{
    systemCertificates_ = std::move(systemCertificates);
}

CurlHttp::~CurlHttp()
{
    if (handle_)
        curl_easy_cleanup(static_cast<CURL*>(handle_));
    if (multi_)
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

int CurlHttp::Transfer(
    const std::string& url, std::size_t limit, long timeoutMs, std::string& body, char* reason)
{
    auto* curl = static_cast<CURL*>(handle_);
    auto* multi = static_cast<CURLM*>(multi_);
    // Reset clears the previous request's options but keeps the open
    // connections and the DNS cache (the multi handle's).
    curl_easy_reset(curl);
    body.clear();
    Sink sink { &body, limit };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by Perform, which looks where they lead first.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits_.connect);
    // A server that sends nothing for a while is taken as gone.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits_.stall);
    // No request may hold the client longer than this, however it trickles.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max(timeoutMs, 1L));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Windows (Schannel) also asks whether the certificate was revoked; an
    // authority of the group's own publishes no revocation list, and that
    // must not fail the request. A certificate known to be revoked still
    // fails. OpenSSL ignores the option.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    if (!trusted_.empty()) {
        // In place of the system's bundle file, the same bundle with the
        // added authorities (the system's hashed folder, CURLOPT_CAPATH,
        // stays as well). Not copied: trusted_ outlives the request, and
        // each request's reset drops the pointer before libcurl reads it again.
        curl_blob blob { trusted_.data(), trusted_.size(), CURL_BLOB_NOCOPY };
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    } else if (!systemCertificates_.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, systemCertificates_.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);

    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        return CURLE_FAILED_INIT;
    }
    // The transfer runs in slices of at most kWaitTurnMs; between slices
    // the wait keeps the client's windows alive. libcurl's own limits end
    // a transfer that never completes.
    using Clock = std::chrono::steady_clock;
    const auto turn = std::chrono::milliseconds(kWaitTurnMs);
    auto nextTurn = Clock::now() + turn;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                result = message->data.result;
                done = true;
            }
        if (done)
            break;
        if (running == 0) {
            // Nothing runs and nothing ended: not a transfer libcurl will finish.
            result = CURLE_FAILED_INIT;
            break;
        }
        const auto now = Clock::now();
        if (now >= nextTurn) {
            if (wait_) {
                waited_ = true;
                wait_->Waiting();
            }
            nextTurn = Clock::now() + turn;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTurn - now).count();
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(left, 1)), nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return result;
}

bool CurlHttp::Perform(const std::string& url, std::size_t limit, long totalSeconds, std::string& body)
{
    auto* curl = static_cast<CURL*>(handle_);
    if (!curl || !multi_)
        return false;
    // The wait of a request lets no other request of the client run; should
    // one come all the same, it fails rather than take the handle in use.
    if (busy_) {
        qCWarning(lcNet).noquote() << "GET" << AddressForLog(url) << "refused: another request is under way";
        return false;
    }
    busy_ = true;
    waited_ = false;
    struct EndOfRequest {
        CurlHttp& http;
        ~EndOfRequest()
        {
            http.busy_ = false;
            if (http.waited_ && http.wait_)
                http.wait_->Ended();
            http.waited_ = false;
        }
    } endOfRequest { *this };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(totalSeconds);
    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        char reason[CURL_ERROR_SIZE] = {};
        const QString startedAt = lcNet().isDebugEnabled() ? MonotonicStamp() : QString();
        const auto started = std::chrono::steady_clock::now();
        const long timeoutMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - started).count());
        if (timeoutMs <= 0)
            return Failed(url, Reason(CURLE_OPERATION_TIMEDOUT));
        const auto result = static_cast<CURLcode>(Transfer(address, limit, timeoutMs, body, reason));
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (lcNet().isDebugEnabled()) {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            long connects = 0;
            curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
            qCDebug(lcNet).noquote() << startedAt << "GET" << AddressForLog(address) << took.count() << "ms"
                                     << "status" << status << "new connections" << connects
                                     << (result == CURLE_OK ? QString()
                                                            : QString::fromUtf8(curl_easy_strerror(result)));
        }
        if (result != CURLE_OK)
            return Failed(url, Reason(result, reason));

        char* location = nullptr;
        const bool redirected = status >= 300 && status < 400
            && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location;
        if (!redirected)
            return true;
        if (redirects == kMaxRedirects)
            return Failed(url, Reason(CURLE_TOO_MANY_REDIRECTS));
        // A group's server sends its players nowhere else: a redirect to
        // another scheme, host or port is not followed.
        if (!SameOrigin(address, location))
            return Failed(url,
                QStringLiteral("a redirect to another server (%1) is not followed")
                    .arg(AddressForLog(location)));
        address = location;
    }
}

bool CurlHttp::TrustAlso(const std::string& pemFile)
{
    std::string text;
    if (!ReadFileUpTo(pemFile, kMaxCertificateFileBytes, text)) {
        qCWarning(lcNet).noquote() << "cannot read the certificate file" << QString::fromStdString(pemFile);
        return false;
    }
    const std::string added = CertificatesOf(text);
    if (added.empty()) {
        qCWarning(lcNet).noquote() << "the certificate file" << QString::fromStdString(pemFile)
                                   << "holds no certificate";
        return false;
    }
    std::string bundle = trusted_;
    if (bundle.empty() && !systemCertificates_.empty()
        && !ReadFileUpTo(systemCertificates_, kMaxDownloadBytes, bundle)) {
        qCWarning(lcNet).noquote() << "cannot read the system's certificates"
                                   << QString::fromStdString(systemCertificates_);
        bundle.clear();
    }
    if (!bundle.empty() && bundle.back() != '\n')
        bundle += '\n';
    trusted_ = bundle + added;
    return true;
}

std::optional<std::string> CurlHttp::Get(const std::string& url)
{
    std::string body;
    if (!Perform(url, kMaxTextBytes, limits_.text, body))
        return std::nullopt;
    return body;
}

bool CurlHttp::Download(const std::string& url, const std::string& path)
{
    std::string body;
    if (!Perform(url, kMaxDownloadBytes, limits_.download, body))
        return false;
    namespace fs = std::filesystem;
    const fs::path target = PathOf(path);
    fs::path temp = target;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (!out.good()) {
            out.close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temp, target, error);
    if (error) {
        fs::remove(temp, error);
        return false;
    }
    return true;
}

} // namespace tsukikage
