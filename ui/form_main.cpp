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
      decimalSeparator_(DecimalSeparatorOf(QLocale::system())) {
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
    for (QLineEdit* input : {ui_->Text1, ui_->Text2, ui_->Text5, ui_->Text6, ui_->Text10}) {
        input->installEventFilter(keypadPoint);
        connect(input, &QLineEdit::textChanged, this, &FormMain::CheckAndRecalculate);
    }
    connect(ui_->Command1, &QPushButton::clicked, this, &FormMain::EnterStep);
}

FormMain::~FormMain() = default;

std::optional<LoadError> FormMain::Load(const std::filesystem::path& folder) {
    focusStep_ = 0;
    if (auto error = LoadTables(folder, *tables_)) return error;
    SelectLeading(ui_->Text1, 3);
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

void FormMain::CheckAndRecalculate() {
    const std::string temperature = ui_->Text1->text().toStdString();
    const std::string hydrometer = ui_->Text2->text().toStdString();
    const std::string volume = ui_->Text5->text().toStdString();
    const std::string target = ui_->Text6->text().toStdString();
    const std::string blend = ui_->Text10->text().toStdString();
    const CalculationInputs inputs{temperature, hydrometer, volume, target, blend};

    if (!InputsInRange(inputs)) {
        ui_->Label1->setVisible(true);
        const QString placeholder = QString::fromLatin1(kPlaceholder.data(), kPlaceholder.size());
        for (QLineEdit* result : {ui_->Text3, ui_->Text7, ui_->Text8, ui_->Text11, ui_->Text12})
            ShowResult(result, placeholder);
        return;
    }

    ui_->Label1->setVisible(false);
    const CalculationResults results = CalculateResults(inputs, *tables_, decimalSeparator_);
    // Fields the pass did not reach keep what they showed.
    const auto write = [](QLineEdit* field, const std::optional<std::string>& text) {
        if (text) ShowResult(field, QString::fromStdString(*text));
    };
    write(ui_->Text3, results.strength);
    write(ui_->Text7, results.water);
    write(ui_->Text8, results.blend);
    write(ui_->Text12, results.blendSpirit);
    write(ui_->Text11, results.blendWater);
    if (results.distillationNeeded) ui_->Label3->setVisible(*results.distillationNeeded);
}

// Enter walks the input fields by its own counter, not by the focused field.
void FormMain::EnterStep() {
    struct Step {
        QLineEdit* field;
        int leading;
    };
    const Step cycle[] = {
        {ui_->Text2, 4}, {ui_->Text5, 4}, {ui_->Text6, 2}, {ui_->Text10, 5}, {ui_->Text1, 3},
    };
    const Step& step = cycle[focusStep_];
    step.field->setFocus(Qt::OtherFocusReason);
    SelectLeading(step.field, step.leading);
    focusStep_ = focusStep_ >= 4 ? 0 : static_cast<std::int16_t>(focusStep_ + 1);
    CheckAndRecalculate();
}

void FormMain::SelectLeading(QLineEdit* field, int count) {
    field->setSelection(0, std::min(count, static_cast<int>(field->text().size())));
}

}  // namespace torvil
