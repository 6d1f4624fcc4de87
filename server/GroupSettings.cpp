/*
 * Keeps the organiser's notice, rest flag, image key and uploaded pictures behind one mutex, so
 * request threads may read them while commands change them. The notice is stored already encoded
 * for clients, so each read just copies it.
 */
#include "GroupSettings.h"

#include "net/ServerTextCodec.h"

#include <QString>

namespace tsukikage::server {

namespace {

std::string Encoded(const std::string& utf8)
{
    // The client shows the notice in a text box: CR LF line ends.
    QString text = QString::fromStdString(utf8);
    // Turning CR LF into LF before LF into CR LF keeps existing CR LF ends from doubling:
    // "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return EncodeServerText(text).toStdString();
}

} // namespace

GroupSettings::GroupSettings(const std::string& notice)
    : encodedNotice_(Encoded(notice))
{
}

std::string GroupSettings::EncodedNotice()
{
    std::lock_guard lock(mutex_);
    return encodedNotice_;
}

void GroupSettings::SetNotice(const std::string& utf8)
{
    // Encoding happens before the lock is taken, so readers wait only for the assignment.
    const std::string encoded = Encoded(utf8);
    std::lock_guard lock(mutex_);
    encodedNotice_ = encoded;
}

std::string GroupSettings::RestText()
{
    std::lock_guard lock(mutex_);
    return rest_ ? "1" : "0";
}

void GroupSettings::SetRest(bool rest)
{
    std::lock_guard lock(mutex_);
    rest_ = rest;
}

std::string GroupSettings::ImageKey()
{
    std::lock_guard lock(mutex_);
    return imageKey_;
}

void GroupSettings::SetImageKey(const std::string& key)
{
    std::lock_guard lock(mutex_);
    imageKey_ = key;
}

bool GroupSettings::PutPicture(const std::string& key, std::string jpeg)
{
    if (jpeg.size() > kMaxPicture || !IsValidImageKey(key))
        return false;
    std::lock_guard lock(mutex_);
    // The cap only refuses new keys; a key already held may be replaced even when the map is full.
    if (pictures_.size() >= kMaxPictures && !pictures_.count(key))
        return false;
    // Readers get a shared pointer, so a replaced picture stays alive for anyone still sending it.
    pictures_[key] = std::make_shared<const std::string>(std::move(jpeg));
    return true;
}

std::shared_ptr<const std::string> GroupSettings::Picture(const std::string& key)
{
    std::lock_guard lock(mutex_);
    const auto it = pictures_.find(key);
    return it == pictures_.end() ? nullptr : it->second;
}

bool GroupSettings::IsValidImageKey(const std::string& key)
{
    // A key is 1 to 40 ASCII letters, digits, underscores or hyphens.
    if (key.empty() || key.size() > 40)
        return false;
    for (const char ch : key) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
            || ch == '_' || ch == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace tsukikage::server
