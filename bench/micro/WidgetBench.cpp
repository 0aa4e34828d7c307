// Widget drawing: a window of 200 widgets (labels, fields, buttons, check boxes, lists) and a grid of
// 100 rows and 10 columns. Timed: drawing everything after one label changed, drawing the grid after
// its selection moved, and looking at a screen where nothing changed (which draws nothing).
#include "platform/emulator.h"
#include "zivov.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct WidgetScreen {
    zivov::TempTerminal terminal;
    int label = 0;
    int grid = 0;

    WidgetScreen() {
        zivov::SetCallLog(false);
        int window = qxWidgetCreate(QX_WIDGET_ROOT, 10);
        constexpr int kKinds[] = {3, 1, 9, 7, 5};
        for (int i = 0; i < 200; ++i) {
            int w = qxWidgetCreate(window, kKinds[i % 5]);
            QxRect rect{static_cast<int16_t>(i % 4 * 80), static_cast<int16_t>(i / 4 % 10 * 22), 78, 20};
            qxWidgetSetRect(w, &rect);
            std::string text = "widget " + std::to_string(i);
            qxWidgetSetAttr(w, QX_WATTR_TEXT, text.data(), static_cast<int>(text.size()));
            if (kKinds[i % 5] == 5)
                for (int item = 0; item < 5; ++item)
                    qxWidgetAddItem(w, ("item " + std::to_string(item)).c_str());
            if (i == 0) label = w;
        }
        grid = qxGridCreate(QX_WIDGET_ROOT, 100, 10);
        QxRect area{0, 0, 320, 224};
        qxWidgetSetRect(grid, &area);
        for (int r = 0; r < 100; ++r)
            for (int c = 0; c < 10; ++c)
                qxGridSetText(grid, r, c, (std::to_string(r) + "," + std::to_string(c)).c_str());
        zivov::ScreenImage();
    }
};

WidgetScreen& Screen() {
    static WidgetScreen screen;
    return screen;
}

// One label's text changed: everything is drawn again when the screen is looked at.
void BM_RedrawAfterAChange(benchmark::State& state) {
    WidgetScreen& s = Screen();
    int n = 0;
    for (auto _ : state) {
        std::string text = std::to_string(n++);
        qxWidgetSetAttr(s.label, QX_WATTR_TEXT, text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(zivov::ScreenText());
    }
}
BENCHMARK(BM_RedrawAfterAChange)->Unit(benchmark::kMicrosecond);

// The grid's selection moved a row down (and the grid scrolled with it).
void BM_GridSelectionMoves(benchmark::State& state) {
    WidgetScreen& s = Screen();
    int row = 0;
    for (auto _ : state) {
        qxGridSelect(s.grid, row, 0);
        qxWidgetSetScroll(s.grid, 0, row);
        row = (row + 1) % 100;
        benchmark::DoNotOptimize(zivov::ScreenText());
    }
}
BENCHMARK(BM_GridSelectionMoves)->Unit(benchmark::kMicrosecond);

// Nothing changed: reading the screen costs what reading it costs without widgets.
void BM_UnchangedScreen(benchmark::State& state) {
    Screen();
    zivov::ScreenText();
    for (auto _ : state)
        benchmark::DoNotOptimize(zivov::ScreenText());
}
BENCHMARK(BM_UnchangedScreen)->Unit(benchmark::kMicrosecond);

} // namespace
