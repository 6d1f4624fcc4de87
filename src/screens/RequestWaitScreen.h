#pragma once

#include "platform/Http.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class QEvent;
class QWidget;

namespace tsukikage {

// The windows while a request of the client waits for a slow server. They
// repaint, and a mouse click on the controls `passes` names (the main
// screen's "終了") works at once; every other click, key, close, activation
// and timer tick is held back and delivered in its order once the request
// is over and its caller has gone on, so that no handler of the client runs
// between a request and the use of its answer.
class RequestWaitScreen final : public QObject, public RequestWait {
public:
    explicit RequestWaitScreen(std::function<bool(const QWidget*)> passes);
    ~RequestWaitScreen() override;

    void Waiting() override;
    void Ended() override;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    bool Passes(QObject* receiver, QEvent* event) const;
    void Hold(QObject* receiver, const QEvent* event);
    void ScheduleDelivery();
    void DeliverNext();

    std::function<bool(const QWidget*)> passes_;
    bool inRequest_ = false;
    bool deliveryScheduled_ = false;
    int delivering_ = 0; // depth of DeliverNext's own sends
    std::deque<Held> held_;
};

} // namespace tsukikage
