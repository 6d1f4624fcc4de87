#pragma once

// One installation of the client beside its group server, as most client
// tests start: a scripted server, a temporary program folder, and a test
// client (support/TestClient.h) installed in it. A test's own fixture
// derives from it and adds what its server answers.

#include "screens/MainWindow.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace tsukikage::test {

struct ClientFixtureOptions {
    // Time each request takes on the test clock (TestClientOptions).
    std::chrono::nanoseconds roundTrip { 0 };
    // The client's program folder is the fixture's folder (else the
    // client's own choice, which a test then sets).
    bool programFolder = true;
    // The client's ServerRoot is the scripted server's from the start
    // (else the installation's state file says it, once started).
    bool serverRoot = false;
    // The player's data folder: a temporary one of the fixture's own when
    // true, else the client's default or the folder given here.
    bool ownDataFolder = false;
    QString dataFolder {};
    QString timeServiceUrl {};
};

struct ClientFixture {
    ScriptedServer server;
    QTemporaryDir folder;
    std::unique_ptr<QTemporaryDir> data; // with ownDataFolder only
    TestClient t;
    QString stateFile; // after Install
    bool started = false; // after Start

    explicit ClientFixture(const ClientFixtureOptions& options = {})
        : data(options.ownDataFolder ? std::make_unique<QTemporaryDir>() : nullptr)
        , t(MakeTestClient(ClientOptionsOf(options)))
    {
    }

    Client& c() { return *t; }
    MainWindow& main() { return t->window<MainWindow>(); }

    // Starts the client into its idle main screen, installed for group "g1"
    // of the server (registered as member and nickname when given).
    bool Start(const QString& member = {}, const QString& nickname = {})
    {
        started = StartClient(*t, server, folder.path(), member, nickname);
        return started;
    }

    // Prepares the folder as group "g1"'s installation without starting.
    void Install()
    {
        stateFile
            = PrepareInstallation(folder.path(), QString::fromStdString(server.Root()), QStringLiteral("g1"));
    }

    QByteArray StateBytes() const
    {
        QFile file(stateFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool WriteState(const QByteArray& bytes) const
    {
        QFile file(stateFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

private:
    // Runs before t is made: server, folder and data exist by then.
    TestClientOptions ClientOptionsOf(const ClientFixtureOptions& options) const
    {
        TestClientOptions made;
        made.roundTrip = options.roundTrip;
        made.server = options.serverRoot ? &server : nullptr;
        made.client.timeServiceUrl = options.timeServiceUrl;
        if (options.programFolder)
            made.client.programFolder = folder.path();
        made.client.userDataFolder = data ? data->path() : options.dataFolder;
        return made;
    }
};

} // namespace tsukikage::test
