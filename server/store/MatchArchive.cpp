/*
 * Moves finished matches from memory through the journal into the history. Keep gives each match a
 * fresh key, writes it to the journal and queues it in pending_. StorePending then saves the queue
 * front to back and marks each saved entry stored in the journal. Open refills pending_ from the
 * journal's unstored entries, so matches kept before a stop are stored after the next start. A
 * failed save arms a doubling delay, which the retrier thread started by StartRetries waits out
 * before it calls StorePending itself. mutex_ guards the queue, the recent list and the retry
 * state, and storing_ keeps whole StorePending runs apart.
 */
#include "server/store/MatchArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sys/random.h>

#include <algorithm>

namespace tsukikage::server {

namespace {

// Bounds recent_: once 10 are kept, an eleventh match pushed to the front drops the oldest from
// the back.
constexpr size_t kRecentKept = 10;

// 128 random bits in hexadecimal: a match's key in the journal and the
// history.
std::string NewEntryKey()
{
    // getrandom fills these until all 16 bytes are in; a short read resumes at the first missing
    // byte. The 32 digits made from them match the key length that MatchJournal::Append checks.
    unsigned char bytes[16] = {};
    for (size_t have = 0; have < sizeof bytes;) {
        const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
        if (got > 0)
            have += static_cast<size_t>(got);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        // High nibble first: a byte of 167 gives 167 >> 4 = 10, so 'a', then 167 & 15 = 7, so '7',
        // making "a7".
        key += kDigits[byte >> 4];
        key += kDigits[byte & 15];
    }
    return key;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

std::string MatchArchive::Payload(const GroupStore::MatchRecord& record)
{
    // Players are objects with named fields, while the cards below are positional arrays of five,
    // in the order FromPayload reads them back.
    QJsonArray players;
    for (const auto& player : record.players)
        players.append(QJsonObject { { QStringLiteral("nickname"), Q(player.nickname) },
            { QStringLiteral("member"), player.member }, { QStringLiteral("simulated"), player.simulated },
            { QStringLiteral("takes"), player.takes } });
    QJsonArray cards;
    for (const auto& card : record.cards)
        cards.append(QJsonArray { card.ordinal, card.card, card.taker, card.ms, card.faults });
    const QJsonObject object { { QStringLiteral("entry"), Q(record.entry) },
        { QStringLiteral("date"), Q(record.date) }, { QStringLiteral("start"), Q(record.start) },
        { QStringLiteral("label"), Q(record.label) }, { QStringLiteral("outcome"), Q(record.outcome) },
        { QStringLiteral("players"), players }, { QStringLiteral("cards"), cards } };
    // Compact output keeps the payload on one line, ahead of the line end the journal adds after
    // it.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<GroupStore::MatchRecord> MatchArchive::FromPayload(const std::string& payload)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &parseError);
    // Anything but a JSON object is rejected; missing or mistyped fields below become empty
    // strings, zero or false rather than failing.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    GroupStore::MatchRecord record;
    record.entry = object[QStringLiteral("entry")].toString().toStdString();
    record.date = object[QStringLiteral("date")].toString().toStdString();
    record.start = object[QStringLiteral("start")].toString().toStdString();
    record.label = object[QStringLiteral("label")].toString().toStdString();
    record.outcome = object[QStringLiteral("outcome")].toString().toStdString();
    // Only entry, date and outcome are checked. A record without a key or date, or with an outcome
    // other than the two the matches table allows, is not a match.
    if (record.entry.empty() || record.date.empty()
        || (record.outcome != "finished" && record.outcome != "stopped"))
        return std::nullopt;
    for (const auto& value : object[QStringLiteral("players")].toArray()) {
        const QJsonObject player = value.toObject();
        record.players.push_back({ player[QStringLiteral("nickname")].toString().toStdString(),
            player[QStringLiteral("member")].toInt(), player[QStringLiteral("simulated")].toBool(),
            player[QStringLiteral("takes")].toInt() });
    }
    for (const auto& value : object[QStringLiteral("cards")].toArray()) {
        const QJsonArray card = value.toArray();
        // A card array of any other length rejects the whole record, since its fields are read by
        // position.
        if (card.size() != 5)
            return std::nullopt;
        record.cards.push_back(
            { card[0].toInt(), card[1].toInt(), card[2].toInt(), card[3].toInt(), card[4].toInt() });
    }
    return record;
}

MatchArchive::MatchArchive(GroupStore& store, std::unique_ptr<MatchJournal> journal, const Log& log)
    : store_(store)
    , journal_(std::move(journal))
    , log_(log)
{
}

std::unique_ptr<MatchArchive> MatchArchive::Open(
    GroupStore& store, const std::string& journalPath, const Log& log, std::string& error)
{
    auto journal = MatchJournal::Open(journalPath, error);
    if (!journal)
        return nullptr;
    std::unique_ptr<MatchArchive> archive(new MatchArchive(store, std::move(journal), log));
    // Found lists only entries still marked pending, oldest first. Each goes to the back of
    // pending_ and, through NoteRecent, to the front of recent_, so the newest found ends up
    // first.
    for (const auto& entry : archive->journal_->Found()) {
        auto record = FromPayload(entry.payload);
        // The key in the journal's header must equal the entry inside the payload. Otherwise the
        // entry stays pending in the journal but is neither stored nor shown.
        if (!record || record->entry != entry.key) {
            log.Line(journalPath + ": an entry that is not a match is left as it is");
            continue;
        }
        archive->NoteRecent(*record);
        archive->pending_.push_back(std::move(*record));
    }
    if (!archive->pending_.empty())
        log.Line(std::to_string(archive->pending_.size()) + " match(es) in " + journalPath
            + " not yet in the history: storing them");
    return archive;
}

MatchArchive::~MatchArchive()
{
    // Stops and joins the retrier before the members are destroyed, because its thread uses them.
    StopRetries();
}

void MatchArchive::StopRetries()
{
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ so that the retrier, which checks stopping_ under the same lock before
        // waiting, cannot miss the wake. StartRetries also does nothing from now on.
        stopping_ = true;
    }
    wake_.notify_all();
    if (retrier_.joinable())
        retrier_.join();
}

void MatchArchive::NoteRecent(const GroupStore::MatchRecord& record)
{
    recent_.push_front({ record.date, record.start, record.outcome, false });
    while (recent_.size() > kRecentKept)
        recent_.pop_back();
}

void MatchArchive::Keep(GroupStore::MatchRecord record)
{
    // The key is set before Payload is built, so the journal's header key and the payload's entry
    // agree, as Open requires.
    record.entry = NewEntryKey();
    std::string error;
    // A failed append is only logged: the record is still queued below. MarkStored later finds no
    // slot for its key and returns true.
    if (!journal_->Append({ record.entry, Payload(record) }, error))
        log_.Line("cannot keep the match of " + record.date + " " + record.start + " in the journal: " + error
            + "; it is kept in memory until it is stored (a stop of the server loses it)");
    std::lock_guard lock(mutex_);
    NoteRecent(record);
    pending_.push_back(std::move(record));
}

int MatchArchive::StorePending()
{
    // Held for the whole run so two callers never save the same front record. mutex_ is taken only
    // around queue access, so Keep and CurrentStatus are not held up by the save.
    std::lock_guard storing(storing_);
    int stored = 0;
    for (;;) {
        GroupStore::MatchRecord record;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                break;
            // Copied, not popped: a failed save leaves the record at the front for the next try,
            // keeping oldest-first order.
            record = pending_.front();
        }
        std::string error;
        // A positive SaveMatch result counts as stored. The wait is the shorter of one second and
        // the store's own busy timeout.
        const bool ok = store_.SaveMatch(record, error, std::min(kStoreWait, store_.BusyTimeout())) > 0;
        std::string journalError;
        if (ok && !journal_->MarkStored(record.entry, journalError))
            log_.Line(
                journalError + " (the match is in the history; it would be stored once more, not twice)");
        std::lock_guard lock(mutex_);
        if (!ok) {
            lastError_ = error;
            lastErrorAt_ = std::chrono::system_clock::now();
            if (!failing_)
                log_.Line("cannot store the match of " + record.date + " " + record.start + ": " + error
                    + "; it is kept in " + journal_->Path() + " and stored again until it is");
            failing_ = true;
            nextTry_ = std::chrono::steady_clock::now() + backoff_;
            // The backoff doubles after each failure and caps at a minute. Tries come after 2, 4,
            // 8, 16 and 32 seconds, then every 60.
            backoff_ = std::min<std::chrono::seconds>(backoff_ * 2, kLastRetry);
            // Wakes the retrier, which now sees failing_ set and sleeps until nextTry_.
            wake_.notify_all();
            break;
        }
        if (failing_)
            log_.Line("stored the match of " + record.date + " " + record.start + " in the history");
        failing_ = false;
        backoff_ = kFirstRetry;
        pending_.pop_front();
        // Recent entries carry no key, so the first unstored one with the same date and start,
        // counting from the newest, is marked.
        for (Recent& recent : recent_)
            if (recent.date == record.date && recent.start == record.start && !recent.stored) {
                recent.stored = true;
                break;
            }
        ++stored;
    }
    return stored;
}

void MatchArchive::StartRetries()
{
    std::lock_guard lock(mutex_);
    // A second call while a retrier runs, or any call after StopRetries, does nothing.
    if (retrier_.joinable() || stopping_)
        return;
    retrier_ = std::thread([this] { Retry(); });
}

void MatchArchive::SetStoredListener(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    storedListener_ = std::move(listener);
}

void MatchArchive::Retry()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Sleeps until a failing StorePending or StopRetries wakes it; a store that keeps
        // succeeding never arms it.
        if (pending_.empty() || !failing_) {
            wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < nextTry_) {
            wake_.wait_until(lock, nextTry_);
            continue;
        }
        // Released because StorePending takes storing_ and mutex_ itself.
        lock.unlock();
        const int stored = StorePending();
        lock.lock();
        if (stored > 0 && storedListener_) {
            // The listener is copied and called without the lock, so it may call back into the
            // archive without deadlocking.
            const auto listener = storedListener_;
            lock.unlock();
            listener();
            lock.lock();
        }
    }
}

MatchArchive::Status MatchArchive::CurrentStatus() const
{
    std::lock_guard lock(mutex_);
    Status status;
    status.pending = static_cast<int>(pending_.size());
    status.lastError = lastError_;
    status.lastErrorAt = lastErrorAt_;
    // Copied under the lock, newest first, so the caller reads the status without holding mutex_.
    status.recent.assign(recent_.begin(), recent_.end());
    return status;
}

} // namespace tsukikage::server
