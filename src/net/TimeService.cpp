/*
 * Finds the time service's address and sets the session's ServerDate from its answer.
 */
#include "net/TimeService.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "core/TimeServiceDate.h"
#include "net/Fetch.h"

#include <QUrl>

namespace tsukikage {

QString TimeServiceUrl(const Client& c)
{
    if (!c.options().timeServiceUrl.isEmpty())
        return c.options().timeServiceUrl;
    // A ServerRoot that cannot be parsed or has no host yields "", so no request is made.
    const QUrl root(c.session.ServerRoot, QUrl::StrictMode);
    if (!root.isValid() || root.host().isEmpty())
        return QString();
    // No user name or password travels to the time service.
    const QUrl host
        = root.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return host.toString() + QLatin1String(paths::kTimeService);
}

void FetchServerDate(Client& c)
{
    // ServerDate holds this value while the request runs; the answer, "" when there was no address
    // or no answer, then goes to DateFromTimeServiceAnswer.
    c.session.ServerDate = QStringLiteral("2000/01/01");
    const QString url = TimeServiceUrl(c);
    const QString answer = url.isEmpty() ? QString() : HttpGetText(c, url).value_or(QString());
    c.session.ServerDate = DateFromTimeServiceAnswer(answer);
}

} // namespace tsukikage
