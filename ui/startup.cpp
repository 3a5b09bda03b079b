#include "startup.h"

#include <QMessageBox>
#include <ostream>

#include "core/conversions.h"

namespace torvil {

std::unique_ptr<QMessageBox> LoadFailureBox(const FormMain& window,
                                            const std::filesystem::path& folder,
                                            const LoadError& error, std::ostream& errors) {
    // The folder's name comes from outside, like the data: quoted safely.
    errors << "torvil: cannot load the reference tables from "
           << QuoteForTerminal(folder.string(), std::string::npos) << ": "
           << error.TechnicalReport() << std::endl;
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, window.windowTitle(),
                                             QStringLiteral("Калькулятор не может начать работу."),
                                             QMessageBox::Ok);
    box->setInformativeText(QString::fromStdString(error.Message()));
    return box;
}

std::unique_ptr<FormMain> OpenCalculator(const std::filesystem::path& folder,
                                         std::ostream& errors) {
    auto window = std::make_unique<FormMain>();
    const std::optional<LoadError> error = window->Load(folder);
    if (!error) return window;
    LoadFailureBox(*window, folder, *error, errors)->exec();
    return nullptr;
}

}  // namespace torvil
