// The start-up floor: the toolkit alone drawing the calculator's 28 controls,
// with the same places, texts, fonts and colours, built in code. The face
// that stands in for "MS Sans Serif" is named directly, and there are no
// tables, no handlers, no form file and no icon.
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "startup_probe.h"

namespace {

// The face the calculator ends up with: Linux has no "MS Sans Serif" and
// takes the first substitute; Wine has a scalable one of that name.
#ifdef _WIN32
const QString kFace = QStringLiteral("MS Sans Serif");
#else
const QString kFace = QStringLiteral("Liberation Sans");
#endif

QFont Font(double points, bool bold = false) {
    QFont font(kFace);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void Colour(QWidget* widget, Qt::GlobalColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel* Label(QWidget* parent, const char* text, QRect place, const QFont& font, bool shown) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(place);
    label->setFont(font);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    if (!shown) label->hide();
    return label;
}

QGroupBox* Frame(QWidget* parent, const char* title, QRect place) {
    auto* frame = new QGroupBox(QString::fromUtf8(title), parent);
    frame->setGeometry(place);
    return frame;
}

void Field(QWidget* parent, QRect place, bool input, bool readOnly, const char* tip) {
    auto* field = new QLineEdit(parent);
    field->setGeometry(place);
    field->setFont(Font(24, true));
    field->setAlignment((input ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter);
    field->setReadOnly(readOnly);
    if (*tip) field->setToolTip(QString::fromUtf8(tip));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog window;
    window.setWindowTitle(QString::fromUtf8("ТОРВИЛ_" TORVIL_VERSION));
    window.resize(474, 522);
    window.setFont(Font(8));
    // A main window, as the calculator's is: under Wine a dialog's frame is
    // cheaper to make, which would flatter the floor.
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    // In the form's order, which is also the stacking order.
    Colour(Label(&window,
                 "Относительное содержание спирта (по объему) в зависимости от показания "
                 "стеклянного спиртометра и температуры раствора.  ",
                 {40, 0, 409, 49}, Font(9.75), true),
           Qt::blue);
    Colour(Label(&window,
                 "Величина сжатия объема жидкости при смешении спирта с водой при температуре 20 "
                 "град",
                 {24, 136, 401, 33}, window.font(), true),
           Qt::blue);
    Label(&window,
          "Проверте правильность ввода : Термометр от -20 до 40 через 1 Спиртометр  от 0,5 до 100 "
          "через 0,5 Объём спирта >0  Градус сортировки от 0 до 99",
          {16, 448, 433, 57}, Font(9.75, true), false);
    Label(&window, "для набора дробных чисел используйте в качестве разделителя точку",
          {16, 504, 433, 17}, window.font(), true);
    QGroupBox* results = Frame(&window, "РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ", {8, 272, 457, 169});
    Colour(results, Qt::red);
    Colour(Label(results, "Необходима дополнительная перегонка", {168, 64, 129, 57},
                 Font(9.75, true), false),
           Qt::black);
    Colour(Frame(&window, "ИСХОДНЫЕ ДАННЫЕ", {8, 176, 457, 89}), Qt::red);
    Frame(&window, "ОБЪЁМ СПИРТА", {320, 368, 137, 65});
    Frame(&window, "ОБЪЁМ ВОДЫ", {320, 288, 137, 65});
    Frame(&window, "ОБЪЁМ СОРТИРОВКИ", {320, 192, 137, 65});
    auto* button = new QPushButton(QString::fromUtf8("расчитать"), &window);
    button->setGeometry(360, 88, 81, 33);
    button->setDefault(true);
    Frame(&window, "ОБЪЁМ СОРТИРОВКИ", {16, 368, 137, 65});
    Frame(&window, "ОБЪЁМ ВОДЫ   [мл.]", {16, 288, 137, 65});
    Frame(&window, "ГРАДУС СОРТИРОВКИ", {168, 192, 137, 65});
    Frame(&window, "ОБЪЁМ СПИРТА  [мл.]", {16, 192, 137, 65});
    Frame(&window, "РЕЗУЛЬТАТ  [%]", {320, 72, 137, 65});
    Frame(&window, "СПИРТОМЕТР  [%]", {168, 72, 137, 65});
    Frame(&window, "ТЕРМОМЕТР   [град.]", {16, 72, 137, 65});
    Field(&window, {24, 88, 129, 41}, true, false, "от -20 до 40");
    Field(&window, {176, 88, 129, 41}, true, false, "от 0,5 до 100 через 0,5");
    Field(&window, {328, 88, 129, 41}, false, true, "");
    Field(&window, {24, 208, 129, 41}, true, false, "любой объём >0");
    Field(&window, {176, 208, 129, 41}, true, false, "от 0 до 99 через 1");
    Field(&window, {24, 304, 129, 41}, false, true, "охладите перед добавлением");
    Field(&window, {24, 384, 129, 41}, false, true, "");
    Field(&window, {328, 208, 129, 41}, true, false, "любой объём >0");
    Field(&window, {328, 304, 129, 41}, false, false, "");
    Field(&window, {328, 384, 129, 41}, false, false, "");

    return RunToFirstFrame(window);
}
