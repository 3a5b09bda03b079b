// One keystroke into the spirit-volume field, from the key event until the
// results are written, against the same keystroke into a bare QLineEdit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <iostream>

#include "ui/fonts.h"
#include "ui/startup.h"

namespace {

// Alternating a digit and Backspace keeps the text short: both are keystrokes
// that run the full check and pass.
void TypeAndErase(benchmark::State& state, QLineEdit* field) {
    for (auto _ : state) {
        QTest::keyClick(field, Qt::Key_5);
        QTest::keyClick(field, Qt::Key_Backspace);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_KeystrokeCalculator(benchmark::State& state) {
    const auto window = torvil::OpenCalculator(TORVIL_DATA_DIR, std::cerr);
    if (!window) {
        state.SkipWithError("tables not loaded");
        return;
    }
    window->show();
    window->findChild<QLineEdit*>("Text1")->setText("18");
    window->findChild<QLineEdit*>("Text2")->setText("96.5");
    window->findChild<QLineEdit*>("Text6")->setText("40");
    window->findChild<QLineEdit*>("Text10")->setText("5000");
    auto* volume = window->findChild<QLineEdit*>("Text5");
    volume->setText("100");
    TypeAndErase(state, volume);
}
BENCHMARK(BM_KeystrokeCalculator);

void BM_KeystrokeBareLineEdit(benchmark::State& state) {
    QLineEdit field;
    field.resize(129, 41);
    field.show();
    field.setText("100");
    TypeAndErase(state, &field);
}
BENCHMARK(BM_KeystrokeBareLineEdit);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    torvil::RegisterFontSubstitutes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
