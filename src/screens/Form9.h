#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;

namespace tsukikage {

// The proverb explanation window "ことわざの説明".
class Form9 : public QWidget {
    Q_OBJECT
public:
    Form9();

    QLabel* Label2 = nullptr; // heading "ことわざの説明"
    QPushButton* Command1 = nullptr; // "戻る"
    QTextEdit* Text1 = nullptr; // the explanation
};

} // namespace tsukikage
