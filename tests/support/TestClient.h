#pragma once

#include "core/Client.h"
#include "support/FakeClock.h"
#include "support/ScriptedServer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <memory>
#include <vector>

namespace tsukikage::test {

// Records modal messages and the end of the program instead of showing or
// doing them.
class RecordingDialogs final : public Dialogs {
public:
    void ShowMessage(const QString& text) override { messages.push_back(text); }
    QString AskSaveFile(const QString& title, const QString& suggested, const QString&) override
    {
        saveQuestions.push_back(title + QStringLiteral(": ") + suggested);
        return saveAnswer;
    }
    void EndProgram(int exitStatus) override
    {
        ++endCount;
        lastExitStatus = exitStatus;
    }

    QStringList messages;
    QStringList saveQuestions; // title and suggested path of each save question
    QString saveAnswer; // the path a save question answers (empty: cancelled)
    int endCount = 0;
    int lastExitStatus = -1;
};

// A drive list the test sets.
class FakeMounts final : public Mounts {
public:
    std::vector<Mount> List() const override { return mounts; }
    std::vector<Mount> mounts { { "/", "ext4", "/dev/vda1" } };
};

// Records the sound commands; a path is open from its play to its close.
class RecordingSounds final : public SoundCommands {
public:
    void Play(const QString& path) override
    {
        commands.push_back(QStringLiteral("play \"%1\"").arg(path));
        if (!path.isEmpty() && !open.contains(path))
            open.push_back(path);
    }
    void Close(const QString& path) override
    {
        commands.push_back(QStringLiteral("close \"%1\"").arg(path));
        open.removeAll(path);
    }
    bool IsOpen(const QString& path) const override { return open.contains(path); }

    QStringList commands;
    QStringList open;
};

// Records what the streamed-reading player is told.
class RecordingStreamPlayer final : public StreamPlayer {
public:
    void Stop() override { calls.push_back(QStringLiteral("stop")); }
    void SetAutoStart(bool on) override { calls.push_back(QStringLiteral("autostart %1").arg(on)); }
    void SetVolume(int volume) override { calls.push_back(QStringLiteral("volume %1").arg(volume)); }
    void SetUrl(const QString& url) override { calls.push_back(QStringLiteral("url ") + url); }
    void Play() override { calls.push_back(QStringLiteral("play")); }
    void EndReplays() override { calls.push_back(QStringLiteral("end replays")); }
    void SetFirstSoundHandler(std::function<void()> handler) override { onFirstSound = std::move(handler); }

    // The recording last played makes its first sound now.
    void FirstSound()
    {
        if (onFirstSound)
            onFirstSound();
    }

    QStringList calls;
    std::function<void()> onFirstSound;
};

// A fresh client with real HTTP, its windows wired as the program wires
// them, and doubles for the clock, drives, dialogs and sounds. The doubles stay owned by the client; the
// pointers are for the test to steer and inspect them.
struct TestClient {
    std::unique_ptr<Client> client;
    FakeClock* clock = nullptr;
    FakeMounts* mounts = nullptr;
    RecordingDialogs* dialogs = nullptr;
    RecordingSounds* sounds = nullptr;
    RecordingStreamPlayer* player = nullptr;
    // The time each request takes from now on (first: the option's).
    std::shared_ptr<std::chrono::nanoseconds> roundTrip;

    Client& operator*() { return *client; }
    Client* operator->() { return client.get(); }
};

struct TestClientOptions {
    // Time each request takes on the test clock, half of it before the
    // server sees the request. 0: requests take no time, so a loop that
    // polls back to back until a deadline needs a round trip to end.
    std::chrono::nanoseconds roundTrip { 0 };
    bool realSounds = false; // Qt Multimedia instead of the recorder
    const ScriptedServer* server = nullptr; // when given, ServerRoot is its root
    ClientOptions client {}; // program folder and time service
};

TestClient MakeTestClient(const TestClientOptions& options = {});

} // namespace tsukikage::test
