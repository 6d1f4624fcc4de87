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

    // The box shows this explanation (plain text).
    void ShowExplanation(const QString& text);

signals:
    // "戻る" was pressed.
    void BackPressed();

private:
    QLabel* HeadingLabel = nullptr; // heading "ことわざの説明"
    QPushButton* BackButton = nullptr; // "戻る"
    QTextEdit* ExplanationText = nullptr; // the explanation
};

} // namespace tsukikage
