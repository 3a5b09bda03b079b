// The core for the web page: the tables' loader and the window model, called
// from the page's script through plain C functions. Texts cross as UTF-8 in
// the module's memory: the page writes an edit's text into `torvil_text`'s
// room and reads each result from its address and length.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tables.h"
#include "core/window_model.h"

namespace {

using torvil::Checked;
using torvil::Field;

struct Page {
    std::unique_ptr<torvil::Tables> tables = std::make_unique<torvil::Tables>();
    std::array<std::string, 3> fetched;
    std::array<bool, 3> arrived{};
    std::optional<torvil::WindowModel> model;
    std::string text;  // the edit passed in, the result or the failure passed out
    Checked last;      // what the last edit or Enter left
    torvil::Focus focus{Field::Text1, 0};
};

Page& ThePage() {
    static Page page;
    return page;
}

bool Valid(int field) {
    return field >= 0 && field < torvil::kFieldCount;
}

}  // namespace

extern "C" {

// Room for `size` bytes of table `index` (0 correction, 1 water,
// 2 contraction) as fetched; a table given no room was not fetched.
char* torvil_table_room(int index, int size) {
    if (index < 0 || index > 2 || size < 0) return nullptr;
    Page& page = ThePage();
    page.fetched[static_cast<std::size_t>(index)].assign(static_cast<std::size_t>(size), '\0');
    page.arrived[static_cast<std::size_t>(index)] = true;
    return page.fetched[static_cast<std::size_t>(index)].data();
}

// Loads the tables given room, with the decimal separator of the page's
// language for the numbers shown. 0 when the calculator can start; else the
// reason in the user's words, `torvil_text_size` bytes at the address
// returned.
const char* torvil_start(int decimalSeparator) {
    Page& page = ThePage();
    std::array<torvil::TableSource, 3> sources;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (page.arrived[i])
            sources[i].contents = page.fetched[i];
        else
            sources[i].reason = "not fetched";
    }
    if (const auto error = torvil::LoadTables(sources, *page.tables)) {
        page.text = error->Message();
        return page.text.c_str();
    }
    for (std::string& contents : page.fetched) std::string().swap(contents);
    const char separator = decimalSeparator == ',' ? ',' : '.';
    page.model.emplace(*page.tables, separator);
    page.focus = page.model->Start();
    return nullptr;
}

// Room for an edit's text of `size` bytes.
char* torvil_text(int size) {
    if (size < 0) return nullptr;
    Page& page = ThePage();
    page.text.assign(static_cast<std::size_t>(size), '\0');
    return page.text.data();
}

int torvil_text_size() {
    return static_cast<int>(ThePage().text.size());
}

// A field's text changed to what lies in the text's room; the number of
// results written, which torvil_written_* give.
int torvil_edit(int field) {
    Page& page = ThePage();
    if (!page.model || !Valid(field)) return 0;
    page.last = page.model->Edit(static_cast<Field>(field), page.text);
    return static_cast<int>(page.last.written.size());
}

// The Enter step: the number of results written; the field to focus and
// how many leading characters to select are torvil_focus_*.
int torvil_enter() {
    Page& page = ThePage();
    if (!page.model) return 0;
    const torvil::WindowModel::Stepped step = page.model->Enter();
    page.focus = step.focus;
    page.last = step.checked;
    return static_cast<int>(page.last.written.size());
}

int torvil_focus_field() {
    return static_cast<int>(ThePage().focus.field);
}

int torvil_focus_selected() {
    return ThePage().focus.selected;
}

int torvil_written_field(int index) {
    const Page& page = ThePage();
    if (index < 0 || index >= static_cast<int>(page.last.written.size())) return -1;
    return static_cast<int>(page.last.written[static_cast<std::size_t>(index)].field);
}

const char* torvil_written_text(int index) {
    Page& page = ThePage();
    if (index < 0 || index >= static_cast<int>(page.last.written.size())) return nullptr;
    page.text = page.last.written[static_cast<std::size_t>(index)].text;
    return page.text.c_str();
}

// Bit 0: the range message shows; bit 1: the distillation notice does.
int torvil_notices() {
    const Page& page = ThePage();
    if (!page.model) return 0;
    return (page.model->RangeMessageShown() ? 1 : 0) | (page.model->DistillationShown() ? 2 : 0);
}

}  // extern "C"
