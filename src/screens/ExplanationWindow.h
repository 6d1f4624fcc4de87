#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;

namespace tsukikage {

// The proverb explanation window "ことわざの説明".
class ExplanationWindow : public QWidget {
    Q_OBJECT
public:
    ExplanationWindow();

    QLabel* HeadingLabel = nullptr; // heading "ことわざの説明"
    QPushButton* BackButton = nullptr; // "戻る"
    QTextEdit* ExplanationText = nullptr; // the explanation
};

} // namespace tsukikage
