#include "support/HttpProbe.h"

#include <curl/curl.h>

#include <mutex>

namespace tsukikage::test {

namespace {

size_t Collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

} // namespace

HttpAnswer HttpRequest(const std::string& method, const std::string& url, const std::string& body,
    const std::string& sourceAddress)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl)
        return answer;
    const std::string source = "host!" + sourceAddress;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    else
        answer.body.clear();
    curl_easy_cleanup(curl);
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

} // namespace tsukikage::test
