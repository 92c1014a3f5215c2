// Time to paint the keyboard picture once, every key lit in a colour of its own (what the
// lighting tabs repaint for each change of the keyboard's LEDs), at the lighting tab's size.
//
//   build/bench/keyboard_paint_bench [ROUNDS [PICTURE.png]]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "files/keyboard_layout.h"
#include "ui/lumo/window.h"
#include "ui/lumo/keyboard_ctrl.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", BREVANT_BENCH_PLATFORM, 0);
    QApplication app(argc, argv);
    const brevant::KeyboardLayout layout =
        brevant::LoadKeyboardLayout(std::string(BREVANT_DATA_DIR) + "/KeyboardLayout.xml");
    if (layout.keys.empty()) {
        std::fprintf(stderr, "keyboard_paint_bench: no keyboard layout in %s\n", BREVANT_DATA_DIR);
        return 1;
    }
    lumo::MDialog dialog;
    dialog.Create(nullptr, "Picture", 0x96000000, 0, {0, 0, 1200, 720});
    auto* picture = dialog.Create<lumo::KeyboardCtrl>({20, 20, 800, 255});  // the tab's size
    lumo::AddLayoutKeys(*picture, layout);
    dialog.Show(lumo::kShowShow);

    QImage target(picture->widget()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto paintOnce = [&](int frame) {
        for (size_t i = 0; i < layout.keys.size(); ++i) {
            const uint32_t hue = static_cast<uint32_t>((i * 37 + frame * 11) % 256);
            picture->SetCustomModeColor(layout.keys[i].code, hue | (255 - hue) << 8 | 0x40 << 16);
        }
        QPainter p(&target);
        picture->widget()->render(&p);
    };
    for (int i = 0; i < 20; ++i) paintOnce(i);  // fonts and caches warm
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) paintOnce(i);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (argc > 2 && !target.save(argv[2])) {
        std::fprintf(stderr, "keyboard_paint_bench: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("keyboard picture, %zu keys lit, %dx%d: %.2f ms a paint\n", layout.keys.size(),
                target.width(), target.height(), ms / rounds);
    return 0;
}
