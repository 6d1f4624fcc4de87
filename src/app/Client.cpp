/*
 * Holds one client's state and builds its screens lazily. Each screen accessor creates its window
 * with this Client on the first call and returns the same window afterwards, and the destructor
 * drops the windows in a fixed order. It also derives the state file path from AppFolder and gives
 * the default time service URL.
 */
#include "app/Client.h"

#include "app/Form3.h"
#include "app/Form7.h"
#include "screens/Form4.h"
#include "screens/Form9.h"
#include "screens/MessageWindow.h"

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

Client::~Client()
{
    // Windows go before the services they may use.
    messageWindow_.reset();
    form4_.reset();
    form9_.reset();
    form7_.reset();
    form3_.reset();
}

Form3& Client::form3()
{
    if (!form3_)
        form3_ = std::make_unique<Form3>(*this);
    return *form3_;
}

Form7& Client::form7()
{
    if (!form7_)
        form7_ = std::make_unique<Form7>(*this);
    return *form7_;
}

Form9& Client::form9()
{
    if (!form9_)
        form9_ = std::make_unique<Form9>(*this);
    return *form9_;
}

Form4& Client::form4()
{
    if (!form4_)
        form4_ = std::make_unique<Form4>(*this);
    return *form4_;
}

MessageWindow& Client::messageWindow()
{
    if (!messageWindow_)
        messageWindow_ = std::make_unique<MessageWindow>(*this);
    return *messageWindow_;
}

QString Client::StateFile() const
{
    return AppFolder + QStringLiteral("/120.rmt");
}

QString DefaultTimeServiceUrl()
{
    // A non-empty TSUKIKAGE_TIME_URL wins. When it is unset or empty, the build's URL is used
    // instead, and that is empty when the build defines none.
    const QByteArray fromEnvironment = qgetenv("TSUKIKAGE_TIME_URL");
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    return QStringLiteral(TSUKIKAGE_TIME_SERVICE_URL);
}

} // namespace tsukikage
