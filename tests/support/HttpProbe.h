#pragma once

#include <string>

namespace tsukikage::test {

// One real HTTP request with libcurl, for tests that talk to a server the
// way several players would: the source address can be any loopback
// address (127.0.0.2, ...), so one machine plays several clients.
struct HttpAnswer {
    long status = 0; // 0: no answer
    std::string body;
    std::string headers; // the answer's header lines as received
};

HttpAnswer HttpGet(const std::string& url, const std::string& sourceAddress = "127.0.0.1");
HttpAnswer HttpPost(
    const std::string& url, const std::string& body, const std::string& sourceAddress = "127.0.0.1");
// A request with any method and a target sent as written (no
// normalisation of "..", "//" or the query). header: header lines
// ("Name: value"), several parted by '\n'.
HttpAnswer HttpRequest(const std::string& method, const std::string& url, const std::string& body,
    const std::string& sourceAddress = "127.0.0.1", const std::string& header = {});

// The value of an answer's header field (the first of that name, compared
// without case), blanks and the line end trimmed; empty when there is none.
std::string HeaderOf(const HttpAnswer& answer, const std::string& name);

} // namespace tsukikage::test
