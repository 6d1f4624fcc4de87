#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tsukikage {

// The results screen "ネット競技結果": one row per player, best first, the
// player's own row marked. Frameless, centred, light yellow.
class Form8 : public QWidget {
    Q_OBJECT
public:
    Form8();

    QLabel* Label1 = nullptr; // title "ネット競技結果"
    QPushButton* Command1 = nullptr; // "閉じる"
    QListWidget* List2 = nullptr; // the rows, kept sorted by their full text
    // An empty box over the left edge of the list's interior: it covers the
    // sort key at the start of every row.
    QLineEdit* Text1 = nullptr;

    // Where Text1 lies: exactly over the two-digit keys of the rows.
    QRect KeyMaskGeometry() const;
};

} // namespace tsukikage
