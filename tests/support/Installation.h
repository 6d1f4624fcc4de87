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
