#include "startup.h"

#include <QMessageBox>
#include <ostream>

#include "core/conversions.h"

namespace torvil {

std::unique_ptr<FormMain> OpenCalculator(const std::filesystem::path& folder,
                                         std::ostream& errors) {
    auto window = std::make_unique<FormMain>();
    const std::optional<LoadError> error = window->Load(folder);
    if (!error) return window;

    // The folder's name comes from outside, like the data: quoted safely.
    errors << "torvil: cannot load the reference tables from "
           << QuoteForTerminal(folder.string(), std::string::npos) << ": "
           << error->TechnicalReport() << std::endl;
    QMessageBox box(QMessageBox::Critical, window->windowTitle(),
                    QStringLiteral("Калькулятор не может начать работу."), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(error->Message()));
    box.exec();
    return nullptr;
}

}  // namespace torvil
