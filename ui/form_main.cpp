#include "form_main.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLocale>
#include <string>

#include "accent_colours.h"
#include "core/calculation.h"
#include "decimal_input.h"
#include "desktop_look.h"
#include "fonts.h"
#include "frame_captions.h"
#include "screen_reader.h"
#include "ui_FormMain.h"

// The icon lives in this static library's resources, which a program linking
// the library must register; outside any namespace, as Qt requires.
static void InitWindowResources() {
    Q_INIT_RESOURCE(torvil);
}

namespace torvil {

FormMain::FormMain(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::FormMain>()),
      tables_(std::make_unique<Tables>()),
      model_(*tables_, DecimalSeparatorOf(QLocale::system())) {
    InitWindowResources();
    ui_->setupUi(this);
    KeepToScalableFaces(this);
    ApplyDeclaredPointSizes(this);
    ApplyAccentColours(this, SystemHighContrast());
    KeepCaptionsOnTheLine(this);
    // A main window, not a dialog: resizable, minimise and maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    ExposeToScreenReaders(this);
    // The default button lies hidden under the result field, which a style
    // may draw translucent (Windows 11's does): it is never drawn at all.
    auto* unseen = new QGraphicsOpacityEffect(ui_->Command1);
    unseen->setOpacity(0.0);
    ui_->Command1->setGraphicsEffect(unseen);

    auto* keypadPoint = new KeypadPointFilter(this);
    for (Field field : kInputFields) {
        QLineEdit* input = FieldWidget(field);
        input->installEventFilter(keypadPoint);
        connect(input, &QLineEdit::textChanged, this, [this, field](const QString& text) {
            Show(model_.Edit(field, text.toStdString()));
        });
    }
    connect(ui_->Command1, &QPushButton::clicked, this, &FormMain::EnterStep);
}

FormMain::~FormMain() = default;

std::optional<LoadError> FormMain::Load(const std::filesystem::path& folder) {
    const Focus start = model_.Start();
    if (auto error = LoadTables(folder, *tables_)) return error;
    Select(start);
    return std::nullopt;
}

void FormMain::changeEvent(QEvent* event) {
    // A theme switched at run time: the accents follow the new background.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        ApplyAccentColours(this, SystemHighContrast());
    QDialog::changeEvent(event);
}

void FormMain::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

// A result that has not changed is not written again. Each write tells a
// screen reader that the whole text was deleted and typed anew; Orca 48
// reads such a report, coming late for a field the focus has reached, as the
// user's selection deleted.
void ShowResult(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
}

}  // namespace

QLineEdit* FormMain::FieldWidget(Field field) const {
    switch (field) {
        case Field::Text1:
            return ui_->Text1;
        case Field::Text2:
            return ui_->Text2;
        case Field::Text3:
            return ui_->Text3;
        case Field::Text5:
            return ui_->Text5;
        case Field::Text6:
            return ui_->Text6;
        case Field::Text7:
            return ui_->Text7;
        case Field::Text8:
            return ui_->Text8;
        case Field::Text10:
            return ui_->Text10;
        case Field::Text11:
            return ui_->Text11;
        case Field::Text12:
            return ui_->Text12;
    }
    return ui_->Text1;
}

void FormMain::Show(const Checked& checked) {
    ui_->Label1->setVisible(checked.rangeMessage);
    for (const Written& result : checked.written)
        ShowResult(FieldWidget(result.field), QString::fromStdString(result.text));
    ui_->Label3->setVisible(checked.distillation);
}

void FormMain::EnterStep() {
    const WindowModel::Stepped step = model_.Enter();
    FieldWidget(step.focus.field)->setFocus(Qt::OtherFocusReason);
    Select(step.focus);
    Show(step.checked);
}

void FormMain::Select(const Focus& focus) {
    FieldWidget(focus.field)->setSelection(0, focus.selected);
}

}  // namespace torvil
