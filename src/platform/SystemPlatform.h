#pragma once

#include "platform/Platform.h"

namespace tsukikage {

// Modal message boxes on Qt Widgets; the end of the program is the end of the process.
class SystemDialogs final : public Dialogs {
public:
    void ShowMessage(const QString& text) override;
    QString AskSaveFile(const QString& title, const QString& suggested, const QString& filter) override;
    void EndProgram(int exitStatus) override;
};

// Every real service.
Platform MakeSystemPlatform();

} // namespace tsukikage
