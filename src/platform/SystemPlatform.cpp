/*
 * Supplies the real services behind Platform: Qt modal dialogs for messages and save-file paths,
 * an immediate process exit, and MakeSystemPlatform, which gives every Platform member a concrete
 * implementation held by unique_ptr.
 */
#include "platform/SystemPlatform.h"

#include "platform/CurlHttp.h"
#include "platform/QtSound.h"
#include "platform/QtStreamPlayer.h"
#include "platform/SystemClock.h"

#include <QFileDialog>
#include <QMessageBox>

#include <cstdlib>

namespace tsukikage {

void SystemDialogs::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ツキカゲ"), text, QMessageBox::Ok);
    // The stays-on-top flag keeps the message above the client's other windows while exec blocks
    // until Ok is pressed.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.exec();
}

QString SystemDialogs::AskSaveFile(const QString& title, const QString& suggested, const QString& filter)
{
    // A cancelled dialog returns an empty string, which ExportRecord reads as cancel.
    return QFileDialog::getSaveFileName(nullptr, title, suggested, filter);
}

void SystemDialogs::EndProgram(int exitStatus)
{
    // At once and without clean-up: no window is closed, nothing is saved.
    std::_Exit(exitStatus);
}

Platform MakeSystemPlatform()
{
    Platform platform;
    platform.http = std::make_unique<CurlHttp>();
    platform.clock = std::make_unique<SystemClock>();
    platform.mounts = std::make_unique<SystemMounts>();
    platform.dialogs = std::make_unique<SystemDialogs>();
    platform.sounds = std::make_unique<QtSoundCommands>();
    platform.player = std::make_unique<QtStreamPlayer>();
    return platform;
}

} // namespace tsukikage
