/*
 * Keeps the text of ten fields and two notice flags, and recomputes the result fields when an
 * input is edited or Enter is pressed. Edit stores the new text first, so the check sees it; Enter
 * changes no input and runs the same check after choosing the next focus. Both return what the
 * check wrote, while texts_ holds the same values for later reads through Text.
 */
#include "window_model.h"

#include <algorithm>

#include "calculation.h"

namespace torvil {
namespace {

std::size_t Slot(Field field) {
    return static_cast<std::size_t>(field);
}

bool IsInput(Field field) {
    return std::find(kInputFields.begin(), kInputFields.end(), field) != kInputFields.end();
}

}  // namespace

std::string_view FieldName(Field field) {
    // Indexed by Slot, so the order must be that of the enum; the form numbers have gaps, and
    // Field::Text5 is slot 3, not 4.
    static constexpr std::array<std::string_view, kFieldCount> names{
        "Text1", "Text2", "Text3",  "Text5",  "Text6",
        "Text7", "Text8", "Text10", "Text11", "Text12"};
    return names[Slot(field)];
}

WindowModel::WindowModel(const Tables& tables, char decimalSeparator)
    : tables_(tables), decimalSeparator_(decimalSeparator) {}

Focus WindowModel::Start() {
    focusStep_ = 0;
    return Leading(Field::Text1, 3);
}

Checked WindowModel::Edit(Field field, std::string_view text) {
    texts_[Slot(field)] = text;
    if (!IsInput(field)) return {{}, rangeMessage_, distillation_};
    return CheckAndRecalculate();
}

WindowModel::Stepped WindowModel::Enter() {
    struct Step {
        Field field;
        int leading;
    };
    // Text1 comes last because Start has already put the focus there: the first Enter goes to
    // Text2, the fifth back to Text1.
    static constexpr Step cycle[] = {
        {Field::Text2, 4},  {Field::Text5, 4}, {Field::Text6, 2},
        {Field::Text10, 5}, {Field::Text1, 3},
    };
    const Step& step = cycle[std::clamp<int>(focusStep_, 0, 4)];
    const Focus focus = Leading(step.field, step.leading);
    focusStep_ = focusStep_ >= 4 ? 0 : static_cast<std::int16_t>(focusStep_ + 1);
    return {focus, CheckAndRecalculate()};
}

std::string_view WindowModel::Text(Field field) const {
    return texts_[Slot(field)];
}

Focus WindowModel::Leading(Field field, int count) const {
    // Counted in characters, as a field selects them: a UTF-8 text's
    // continuation bytes start none.
    const std::string& text = texts_[Slot(field)];
    // "4½" is three bytes but two characters, so a count of 3 selects 2.
    const int characters = static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
    return {field, std::min(count, characters)};
}

Checked WindowModel::CheckAndRecalculate() {
    // Text returns views into texts_; they stay valid below because write is called for result
    // fields only, never for an input.
    const CalculationInputs inputs{Text(Field::Text1), Text(Field::Text2), Text(Field::Text5),
                                   Text(Field::Text6), Text(Field::Text10)};
    Checked checked;
    const auto write = [&](Field field, std::string text) {
        texts_[Slot(field)] = text;
        checked.written.push_back({field, std::move(text)});
    };
    if (!InputsInRange(inputs)) {
        // distillation_ is not touched in this branch, so that notice keeps its last state while
        // the inputs are out of range.
        rangeMessage_ = true;
        for (Field result :
             {Field::Text3, Field::Text7, Field::Text8, Field::Text11, Field::Text12})
            write(result, std::string(kPlaceholder));
    } else {
        rangeMessage_ = false;
        CalculationResults results = CalculateResults(inputs, tables_, decimalSeparator_);
        write(Field::Text3, std::move(results.strength));
        // Fields the pass did not reach keep what they showed.
        const auto reached = [&](Field field, std::optional<std::string>& text) {
            if (text) write(field, std::move(*text));
        };
        reached(Field::Text7, results.water);
        reached(Field::Text8, results.blend);
        reached(Field::Text12, results.blendSpirit);
        reached(Field::Text11, results.blendWater);
        if (results.distillationNeeded) distillation_ = *results.distillationNeeded;
    }
    checked.rangeMessage = rangeMessage_;
    checked.distillation = distillation_;
    return checked;
}

}  // namespace torvil
