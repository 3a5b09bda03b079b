// FormMain: the calculator's one window. The layout comes from FormMain.ui;
// what the window does is the core's WindowModel: this class only passes it
// the widgets' edits and Enter, and writes back what it returns.
#pragma once

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/tables.h"
#include "core/window_model.h"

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
    std::int16_t focusStep() const { return model_.FocusStep(); }

protected:
    void changeEvent(QEvent* event) override;
    // Escape must not close the calculator as it would a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EnterStep();
    void Show(const Checked& checked);
    void Select(const Focus& focus);
    QLineEdit* FieldWidget(Field field) const;

    std::unique_ptr<Ui::FormMain> ui_;
    std::unique_ptr<Tables> tables_;
    WindowModel model_;
};

}  // namespace torvil
