#include "screens/RequestWaitScreen.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

namespace tsukikage {

namespace {

// What the player does with mouse, keys, touch or wheel. The pointer only
// passing over a widget (hover, enter, leave) merely redraws it.
bool IsPlayersInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return false;
    default:
        return event->isInputEvent();
    }
}

// A window asked to close, or another window becoming the active one: the
// client's windows act on both.
bool IsWindowChange(const QEvent* event)
{
    return event->type() == QEvent::Close || event->type() == QEvent::ActivationChange;
}

// The widget a mouse event is for: the receiver, or for an event that
// reaches a window first, the widget under the pointer in it.
const QWidget* MouseTarget(QObject* receiver, const QMouseEvent* event)
{
    if (receiver->isWidgetType())
        return static_cast<const QWidget*>(receiver);
    const auto* window = qobject_cast<QWindow*>(receiver);
    if (!window)
        return nullptr;
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) {
            const QWidget* child = top->childAt(event->position().toPoint());
            return child ? child : top;
        }
    return nullptr;
}

} // namespace

RequestWaitScreen::RequestWaitScreen(std::function<bool(const QWidget*)> passes)
    : passes_(std::move(passes))
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

RequestWaitScreen::~RequestWaitScreen()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void RequestWaitScreen::Waiting()
{
    inRequest_ = true;
    // Paints and the window system's own events run; the filter below holds
    // back the rest.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RequestWaitScreen::Ended()
{
    inRequest_ = false;
    // Delivered from the event loop, once the request's caller has used the
    // answer and yields.
    if (!held_.empty())
        ScheduleDelivery();
}

bool RequestWaitScreen::Passes(QObject* receiver, QEvent* event) const
{
    const auto* mouse = dynamic_cast<const QMouseEvent*>(event);
    if (!mouse || !passes_)
        return false;
    // The control itself, or a part of it.
    for (const QWidget* widget = MouseTarget(receiver, mouse); widget;
         widget = widget->isWindow() ? nullptr : widget->parentWidget())
        if (passes_(widget))
            return true;
    return false;
}

bool RequestWaitScreen::eventFilter(QObject* receiver, QEvent* event)
{
    if (inRequest_) {
        const bool kept = IsPlayersInput(event) || IsWindowChange(event) || event->type() == QEvent::Timer;
        if (!kept || Passes(receiver, event))
            return false;
        Hold(receiver, event);
        return true;
    }
    // After the request, until what it held back is delivered, new input
    // and window changes queue behind it, so that their order stays.
    if (held_.empty() || delivering_ > 0 || !(IsPlayersInput(event) || IsWindowChange(event)))
        return false;
    Hold(receiver, event);
    return true;
}

void RequestWaitScreen::Hold(QObject* receiver, const QEvent* event)
{
    // A timer fires again and again while a request waits: its tick is
    // delivered once.
    if (event->type() == QEvent::Timer) {
        const int id = static_cast<const QTimerEvent*>(event)->timerId();
        for (const Held& held : held_)
            if (held.receiver == receiver && held.event->type() == QEvent::Timer
                && static_cast<const QTimerEvent*>(held.event.get())->timerId() == id)
                return;
    }
    // The pointer moving on and on: only where it went last counts.
    if (event->type() == QEvent::MouseMove && !held_.empty() && held_.back().receiver == receiver
        && held_.back().event->type() == QEvent::MouseMove
        && static_cast<const QMouseEvent*>(held_.back().event.get())->buttons()
            == static_cast<const QMouseEvent*>(event)->buttons()) {
        held_.back().event.reset(event->clone());
        return;
    }
    held_.push_back({ receiver, std::unique_ptr<QEvent>(event->clone()) });
}

void RequestWaitScreen::ScheduleDelivery()
{
    if (deliveryScheduled_)
        return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { DeliverNext(); }, Qt::QueuedConnection);
}

void RequestWaitScreen::DeliverNext()
{
    deliveryScheduled_ = false;
    // During another request: its end schedules the delivery again.
    if (inRequest_ || held_.empty())
        return;
    Held next = std::move(held_.front());
    held_.pop_front();
    // The next one is due at the next turn of whichever event loop runs,
    // including one that this event's handler starts (a wait of its own).
    if (!held_.empty())
        ScheduleDelivery();
    if (!next.receiver)
        return;
    ++delivering_;
    QCoreApplication::sendEvent(next.receiver, next.event.get());
    --delivering_;
}

} // namespace tsukikage
