#include "startup.h"

#include <QMessageBox>
#include <ostream>

namespace torvil {

std::unique_ptr<FormMain> OpenCalculator(const std::filesystem::path& folder,
                                         std::ostream& errors) {
    auto window = std::make_unique<FormMain>();
    const std::optional<LoadError> error = window->Load(folder);
    if (!error) return window;

    errors << "torvil: cannot load the reference tables from " << folder.string() << ": "
           << error->TechnicalReport() << std::endl;
    QMessageBox box(QMessageBox::Critical, window->windowTitle(),
                    QStringLiteral("Калькулятор не может начать работу."), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(error->Message()));
    box.exec();
    return nullptr;
}

}  // namespace torvil
