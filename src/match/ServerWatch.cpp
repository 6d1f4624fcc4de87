/*
 * Detects a silent server by comparing the shared count of answered requests before and after each
 * poll pass, and slows the polling while nothing answers.
 */
#include "match/ServerWatch.h"

#include "core/Client.h"
#include "util/Wait.h"

#include <algorithm>

namespace tsukikage {

ServerWatch::ServerWatch(Client& c)
    : c_(c)
    , startedAt_(c.clock().Monotonic())
{
}

void ServerWatch::StartPass()
{
    answersBefore_ = c_.server.AnsweredRequests;
}

bool ServerWatch::FinishPass()
{
    if (c_.server.AnsweredRequests != answersBefore_)
        return true;
    // A watch created after a long silence still gets the full limit, because silence is counted
    // from the later of the two times.
    const auto lastAnswer = std::max(c_.server.LastAnswerAt, startedAt_);
    if (c_.clock().Monotonic() - lastAnswer > kServerSilenceLimit)
        return false;
    WaitHundredths(c_, 10);
    return true;
}

} // namespace tsukikage
