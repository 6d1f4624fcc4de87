#include "screens/CardMeanings.h"

#include "core/Client.h"
#include "screens/Form7.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tsukikage {

QString ImageFolder(const Client& c)
{
    return c.session.AppFolder + QStringLiteral("/イメージ/");
}

void ShowCardMeanings(Client& c)
{
    c.match.MatchPhase = Phase::Initial;
    Form7& main = c.form7();
    main.Image5->hide();
    main.Text11->hide();
    main.Label4->hide();
    main.Text9->hide();
    main.Picture1->hide();
    main.Command1->hide();
    main.Label1->hide();
    main.Label9->hide();
    main.Shape1->hide();
    main.Picture2->hide();
    for (int k = 1; k <= 44; ++k) {
        main.Image1[k]->SetThinBorder(true);
        main.Image1[k]->show();
    }
    // A picture that is missing or unreadable is skipped: its slot stays
    // empty and the other cards still show.
    const QString folder = ImageFolder(c);
    for (int k = 1; k <= 44; ++k)
        main.Image1[k]->LoadPicture(folder + QString::number(k) + QStringLiteral("e.jpg"));
    main.Text3->setFocus();
}

} // namespace tsukikage
