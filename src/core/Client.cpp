#include "core/Client.h"

namespace tsukikage {

Client::Client(Platform platform, ClientOptions options)
    : platform_(std::move(platform))
    , options_(std::move(options))
{
}

Client::~Client()
{
    // Windows go before the services they may use.
    screens_.reset();
}

void Client::SetScreens(std::unique_ptr<ScreenHost> screens)
{
    screens_ = std::move(screens);
}

QString Client::StateFile() const
{
    return session.AppFolder + QStringLiteral("/120.rmt");
}

} // namespace tsukikage
