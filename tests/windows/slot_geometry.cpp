// tsukikage-slot-geometry: where the client lays out the board's slots on a
// screen of WIDTH x HEIGHT pixels (96 dpi, unscaled), one line per slot:
//   SLOT CENTRE_X CENTRE_Y
// The Windows end-to-end test (tests/windows/endtoend.sh) clicks a card of
// the Windows client under Wine there, with the layout code of the same
// sources.
#include "core/Protocol.h"
#include "screens/MainWindow.h"
#include "screens/Widgets.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tsukikage-slot-geometry WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const auto twips = [](int pixels) { return static_cast<int>(pixels * tsukikage::kTwipsPerPixel); };
    const tsukikage::BoardMetrics metrics = tsukikage::ComputeBoardMetrics(twips(width), twips(height));
    for (int slot = 1; slot <= tsukikage::kCardCount; ++slot) {
        const QPoint corner = tsukikage::SlotTopLeft(metrics, slot);
        std::printf("%d %d %d\n", slot, tsukikage::Px(corner.x() + metrics.CardWidth / 2),
            tsukikage::Px(corner.y() + metrics.CardHeight / 2));
    }
    return 0;
}
