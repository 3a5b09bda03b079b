// What the calculator's window does, with no toolkit: the input fields'
// texts in; what each result field and notice shows, and where Enter takes
// the focus, out. The desktop's FormMain and the web page are its adapters:
// they pass each edit and each Enter here and write back what it returns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables.h"

namespace torvil {

// The window's text fields, by their form names.
enum class Field : std::uint8_t {
    Text1,
    Text2,
    Text3,
    Text5,
    Text6,
    Text7,
    Text8,
    Text10,
    Text11,
    Text12
};
inline constexpr int kFieldCount = 10;

// The fields that the user's edits are checked in, in the Enter cycle's order
// from the thermometer on.
inline constexpr std::array kInputFields{Field::Text1, Field::Text2, Field::Text5, Field::Text6,
                                         Field::Text10};

// A field's form name ("Text7").
std::string_view FieldName(Field field);

// Where a step puts the focus: the field and how many of its leading
// characters are selected (never more than its text has).
struct Focus {
    Field field;
    int selected;
};

// One result field written by a check, in the order the check writes them.
struct Written {
    Field field;
    std::string text;
};

// What a check leaves: the results it wrote (the fields it did not reach
// keep what they show, a text typed into Text11 or Text12 included), and
// both notices as they stand afterwards.
struct Checked {
    std::vector<Written> written;
    bool rangeMessage = false;  // Label1
    bool distillation = false;  // Label3
};

class WindowModel {
public:
    // The tables stay the caller's and must outlive the model.
    WindowModel(const Tables& tables, char decimalSeparator);

    // The window's start-up actions around the tables' loading: the Enter
    // cycle from its start, and the thermometer field's leading characters.
    Focus Start();

    // An input field's text changed (typed, deleted, cut, pasted): the
    // check and recalculation. Edits of any other field change nothing.
    Checked Edit(Field field, std::string_view text);

    // The Enter step: the next field of the cycle, chosen by the cycle's own
    // count and not by the focused field, then the check.
    struct Stepped {
        Focus focus;
        Checked checked;
    };
    Stepped Enter();

    std::string_view Text(Field field) const;
    bool RangeMessageShown() const { return rangeMessage_; }
    bool DistillationShown() const { return distillation_; }
    // Which field of the cycle the next Enter takes (0 to 4).
    std::int16_t FocusStep() const { return focusStep_; }

private:
    Checked CheckAndRecalculate();
    Focus Leading(Field field, int count) const;

    const Tables& tables_;
    char decimalSeparator_;
    std::array<std::string, kFieldCount> texts_;
    bool rangeMessage_ = false;
    bool distillation_ = false;
    std::int16_t focusStep_ = 0;
};

}  // namespace torvil
