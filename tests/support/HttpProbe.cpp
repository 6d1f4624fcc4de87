/*
 * Sends HTTP requests through libcurl, reusing one easy handle per thread and source address, and
 * binds each request to that local address. The body and the raw header lines are collected into
 * an HttpAnswer. HttpGet and HttpPost only forward to HttpRequest, and HeaderOf searches the
 * collected header text afterwards.
 */
#include "support/HttpProbe.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>

namespace tsukikage::test {

namespace {

size_t Collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    // Returning the full byte count tells libcurl that everything was taken; any other value would
    // abort the transfer.
    return size * count;
}

} // namespace

HttpAnswer HttpRequest(const std::string& method, const std::string& url, const std::string& body,
    const std::string& sourceAddress, const std::string& header)
{
    static std::once_flag once;
    // call_once keeps the global initialisation to a single run, even when several test threads
    // send requests.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer answer;
    // One kept-alive connection per thread and source address, as a real
    // client keeps one: thousands of polls do not use up the ports.
    struct Handles {
        std::map<std::string, CURL*> bySource;
        ~Handles()
        {
            for (auto& [source, handle] : bySource)
                curl_easy_cleanup(handle);
        }
    };
    thread_local Handles handles;
    // operator[] inserts a null pointer for a new source address, so its first request creates the
    // handle. The handle lives until the thread ends and Handles' destructor frees it.
    CURL*& curl = handles.bySource[sourceAddress];
    if (!curl)
        curl = curl_easy_init();
    // When no handle can be made, the answer has status 0 and an empty body, as if no answer came.
    if (!curl)
        return answer;
    // Reset clears the options of the previous request (POST fields, a custom method) while
    // keeping its open connection for reuse.
    curl_easy_reset(curl);
    // The "host!" prefix makes libcurl read the value as a local address, not as an interface
    // name.
    const std::string source = "host!" + sourceAddress;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
    // With PATH_AS_IS, "//" and ".." reach the server as written.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // NOSIGNAL is needed for libcurl to be used from several threads. The 20 s timeout stops a
    // stalled server from holding a test forever.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    if (method == "POST") {
        // libcurl does not copy POSTFIELDS; body is a parameter, so it outlives the perform below.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_slist* headers = nullptr;
    for (size_t at = 0; at < header.size();) {
        // find gives npos after the last line, and min turns that into the text's end. "A: 1\nB:
        // 2" gives two lines; a trailing '\n' adds none, and an empty header leaves the list null.
        const size_t end = std::min(header.find('\n', at), header.size());
        headers = curl_slist_append(headers, header.substr(at, end - at).c_str());
        at = end + 1;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
        // On failure any partial data is dropped and status stays 0.
        answer.body.clear();
        answer.headers.clear();
    }
    // The list is detached before it is freed, so the reused handle keeps no pointer to freed
    // memory.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return answer;
}

HttpAnswer HttpGet(const std::string& url, const std::string& sourceAddress)
{
    return HttpRequest("GET", url, {}, sourceAddress);
}

HttpAnswer HttpPost(const std::string& url, const std::string& body, const std::string& sourceAddress)
{
    return HttpRequest("POST", url, body, sourceAddress);
}

std::string HeaderOf(const HttpAnswer& answer, const std::string& name)
{
    const auto sameName = [&name](const std::string& line) {
        // The colon must follow the name directly, so the name "Content-Type" matches
        // "content-type: text/plain\r". The status line, blank lines and longer names that start
        // the same way do not match.
        return line.size() > name.size() && line[name.size()] == ':'
            && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a))
                       == std::tolower(static_cast<unsigned char>(b));
               });
    };
    std::istringstream lines(answer.headers);
    for (std::string line; std::getline(lines, line);) {
        if (!sameName(line))
            continue;
        std::string value = line.substr(name.size() + 1);
        // Leading spaces, then trailing '\r' and spaces, are stripped from the value.
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        return value;
    }
    return {};
}

} // namespace tsukikage::test
