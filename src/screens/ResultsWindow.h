#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tsukikage {

// The results screen "ネット競技結果": one row per player, best first, the
// player's own row marked. Frameless, centred, light yellow.
class ResultsWindow : public QWidget {
    Q_OBJECT
public:
    ResultsWindow();

    // The rows shown, kept sorted by their full text; none.
    void SetRows(const QStringList& rows);
    void ClearRows();
    int RowCount() const;

    // Where KeyMask lies: exactly over the two-digit keys of the rows.
    QRect KeyMaskGeometry() const;

signals:
    // The window became the active window (each time it is shown, or given
    // the focus back).
    void Activated();
    // "閉じる" and "成績" were pressed.
    void ClosePressed();
    void RecordPressed();

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* TitleLabel = nullptr; // title "ネット競技結果"
    QPushButton* CloseButton = nullptr; // "閉じる"
    QPushButton* RecordButton = nullptr; // "成績": the player's own record
    QListWidget* ResultsList = nullptr; // the rows, kept sorted by their full text
    // An empty box over the left edge of the list's interior: it covers the
    // sort key at the start of every row.
    QLineEdit* KeyMask = nullptr;
};

} // namespace tsukikage
