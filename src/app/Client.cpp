#include "app/Client.h"

#include <QByteArray>

#ifndef TSUKIKAGE_TIME_SERVICE_URL
#define TSUKIKAGE_TIME_SERVICE_URL ""
#endif

namespace tsukikage {

Client::Client(Platform platform)
    : TimeServiceUrl(DefaultTimeServiceUrl())
    , platform_(std::move(platform))
{
}

Client::~Client() = default;

QString Client::StateFile() const
{
    return AppFolder + QStringLiteral("/120.rmt");
}

QString DefaultTimeServiceUrl()
{
    const QByteArray fromEnvironment = qgetenv("TSUKIKAGE_TIME_URL");
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    return QStringLiteral(TSUKIKAGE_TIME_SERVICE_URL);
}

} // namespace tsukikage
