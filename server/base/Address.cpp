/*
 * Turns client address text into the key the server counts connections by, tells loopback
 * addresses apart, and checks the form of a console host name. AddressKey parses with Boost.Asio
 * and falls back to the text itself when it is no address.
 */
#include "server/base/Address.h"

#include <boost/asio/ip/address.hpp>

#include <regex>

namespace tsukikage::server {

namespace asio = boost::asio;

std::string AddressKey(const std::string& address)
{
    boost::system::error_code error;
    const auto ip = asio::ip::make_address(address, error);
    if (error)
        return address;
    if (ip.is_v4())
        return ip.to_string();
    const auto v6 = ip.to_v6();
    if (v6.is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    // Bytes 8 to 15 are the interface part; zeroing them keys by the /64, e.g. 2001:db8::1 and
    // 2001:db8::2 both give "2001:db8::/64".
    auto bytes = v6.to_bytes();
    for (size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = 0;
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

bool IsLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

bool IsConsoleHost(const std::string& text)
{
    static const std::regex form(
        R"((?:[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?|\[[0-9A-Fa-f:.]{2,45}\])(?::[0-9]{1,5})?)");
    // The length cap is tested first, so the regex never runs on long text.
    return text.size() <= 260 && std::regex_match(text, form);
}

} // namespace tsukikage::server
