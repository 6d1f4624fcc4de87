#pragma once

#include <QString>

namespace tsukikage::test {

// Prepares an installation folder the way a group's organiser does: the
// state file written by tsukikage-prepare-state, and the folders for card
// pictures and readings. Returns the state file's path, or "" on failure.
QString PrepareInstallation(const QString& folder, const QString& serverRoot, const QString& groupId);

// Path of a program built next to the tests (e.g. "tsukikage-prepare-state").
QString BuiltProgram(const QString& name);

} // namespace tsukikage::test

namespace tsukikage {
class Client;
}

namespace tsukikage::test {

class ScriptedServer;

// Serves what a group's server holds between matches: every day a group
// day, session label "A", the time service, a start at 19:30:00 under both
// paths, the notice "お知らせ", no reading, no restart, not at rest, no shared
// picture. Tests change what they look at afterwards.
void ServeIdleGroup(ScriptedServer& server);

// Prepares the installation folder for group "g1" of that server (registered
// with memberNumber and nickname when given) and starts the client into the
// idle main screen. False when any step failed.
bool StartClient(Client& c, const ScriptedServer& server, const QString& folder,
    const QString& memberNumber = {}, const QString& nickname = {});

} // namespace tsukikage::test
