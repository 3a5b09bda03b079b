// FormMain: the calculator's one window. The layout comes from FormMain.ui;
// this class only wires the widgets' events to the range check and the
// calculation pass of the core and writes back what they return.
#pragma once

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/tables.h"

class QLineEdit;
namespace Ui {
class FormMain;
}

namespace torvil {

class FormMain : public QDialog {
    Q_OBJECT
public:
    explicit FormMain(QWidget* parent = nullptr);
    ~FormMain() override;

    // Start-up, before the window is shown: resets the Enter cycle, loads the
    // tables from `folder` and preselects the thermometer field.
    std::optional<LoadError> Load(const std::filesystem::path& folder);

    // Which input field the next Enter moves to (0 to 4).
    std::int16_t focusStep() const { return focusStep_; }

protected:
    void changeEvent(QEvent* event) override;
    // Escape must not close the calculator as it would a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CheckAndRecalculate();
    void EnterStep();
    static void SelectLeading(QLineEdit* field, int count);

    std::unique_ptr<Ui::FormMain> ui_;
    std::unique_ptr<Tables> tables_;
    std::int16_t focusStep_ = 0;
    char decimalSeparator_;
};

}  // namespace torvil
