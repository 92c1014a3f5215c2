/*
 * Keeps a macro's steps as a pool, added to between loads, plus order_, a list of pool indices
 * that the tab shows. Inserting pushes new steps onto the pool and splices their indices into
 * order_ where Place says. Deleting and moving edit only order_, EditValue changes the pool entry
 * behind a position, and ToSave copies the listed steps out in list order. Free helpers map step
 * kinds to icons, read a number from text and choose a macro's display name.
 */
#include "macros/macro_editor.h"

#include "platform/utf.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace brevant {
namespace {

bool IsPress(int type) {
    return type == kStepKeyDown || type == kStepMouseDown;
}

bool IsRelease(int type) {
    return type == kStepKeyUp || type == kStepMouseUp;
}

MacroStep Step(int type, int value, std::u16string desc) {
    MacroStep s;
    s.type = type;
    s.value = value;
    s.desc = std::move(desc);
    return s;
}

std::u16string Decimal(int value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

int StepIcon(int type) {
    switch (type) {
        case kStepKeyDown:
        case kStepMouseDown:
            return 0;
        case kStepKeyUp:
        case kStepMouseUp:
            return 1;
        case kStepDelay:
            return 2;
        default:
            return -1;
    }
}

int ReadStepNumber(std::u16string_view text) {
    return LeadingNumber(text).value_or(0);
}

void MacroStepList::Load(std::vector<MacroStep> steps) {
    pool_ = std::move(steps);
    order_.clear();
    for (int i = 0; i < static_cast<int>(pool_.size()); ++i) order_.push_back(i);
}

void MacroStepList::Clear() {
    pool_.clear();
    order_.clear();
}

int MacroStepList::Place(const InsertPlace& place, bool mouse) const {
    const int c = pool_size();
    const int s = place.selected;
    // A selection outside the list, or one equal to pool_size() - 1, falls back to the end,
    // size(). Otherwise the result is the selected position, or one past it when after is set.
    if (s < 0 || s >= size() || s + 1 == c || (mouse && c == 0)) return size();
    return place.after ? s + 1 : s;
}

int MacroStepList::InsertGroup(const InsertPlace& place, bool mouse, std::vector<MacroStep> steps) {
    const int at = Place(place, mouse);
    std::vector<int> added;
    for (MacroStep& step : steps) {
        step.record_index = pool_size();
        added.push_back(pool_size());
        pool_.push_back(std::move(step));
    }
    // The new pool indices are contiguous and spliced in at one spot. For example, order_ [0,1,2]
    // with place {1, after} gives at 2; a key adds pool 3, 4 and 5, making [0,1,3,4,5,2], and 2 is
    // returned.
    order_.insert(order_.begin() + at, added.begin(), added.end());
    return at;
}

int MacroStepList::InsertKey(const InsertPlace& place, int key, const std::u16string& name) {
    return InsertGroup(place, false,
                       {Step(kStepKeyDown, key, name),
                        Step(kStepDelay, kInsertedKeyPauseMs, Decimal(kInsertedKeyPauseMs)),
                        Step(kStepKeyUp, key, name)});
}

int MacroStepList::InsertMouse(const InsertPlace& place, int button, const std::u16string& name) {
    return InsertGroup(place, true,
                       {Step(kStepMouseDown, button, name), Step(kStepMouseUp, button, name)});
}

std::optional<int> MacroStepList::InsertPause(const InsertPlace& place, std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    return InsertGroup(place, false,
                       {Step(kStepDelay, ReadStepNumber(text), std::u16string(text))});
}

void MacroStepList::Append(const MacroStep& step) {
    MacroStep added = step;
    added.record_index = pool_size();
    order_.push_back(pool_size());
    pool_.push_back(std::move(added));
}

std::optional<int> MacroStepList::Delete(int a) {
    if (a < 0 || a >= size()) return std::nullopt;
    const MacroStep step = at(a);
    if (step.type != kStepDelay && !IsPress(step.type) && !IsRelease(step.type)) {
        return std::nullopt;
    }
    // Positions before a are not shifted by this erase, so the press search below uses them as
    // they are. Position a now holds the step that followed, which is where the release search
    // starts.
    order_.erase(order_.begin() + a);
    if (IsPress(step.type)) {
        const int release = step.type == kStepKeyDown ? kStepKeyUp : kStepMouseUp;
        for (int i = a; i < size(); ++i) {
            if (at(i).type == release && at(i).value == step.value) {
                order_.erase(order_.begin() + i);
                break;
            }
        }
    } else if (IsRelease(step.type)) {
        const int press = step.type == kStepKeyUp ? kStepKeyDown : kStepMouseDown;
        // From the top: the earliest matching press goes, not the nearest.
        for (int i = 0; i < a && i < size(); ++i) {
            if (at(i).type == press && at(i).value == step.value) {
                order_.erase(order_.begin() + i);
                break;
            }
        }
    }
    // For example, with list [KeyDown A, pause, KeyUp A, KeyDown B], deleting 0 also removes KeyUp
    // A at its new position 1. That leaves [pause, KeyDown B] and returns -1.
    return a - 1;
}

bool MacroStepList::MoveUp(int position) {
    if (position <= 0 || position >= size()) return false;
    // Only the value of the step above is compared, whatever its kind.
    if (IsRelease(at(position).type) && at(position - 1).value == at(position).value) return false;
    std::swap(order_[position], order_[position - 1]);
    return true;
}

bool MacroStepList::MoveDown(int position) {
    if (position < 0 || position + 1 >= size()) return false;
    if (IsPress(at(position).type) && at(position + 1).value == at(position).value) return false;
    std::swap(order_[position], order_[position + 1]);
    return true;
}

void MacroStepList::EditValue(int position, const std::u16string& text) {
    if (position < 0 || position >= size()) return;
    MacroStep& step = pool_[order_[position]];
    step.value = ReadStepNumber(text);
    step.desc = text;
}

std::vector<MacroStep> MacroStepList::ToSave(int macro_id) const {
    std::vector<MacroStep> steps;
    steps.reserve(order_.size());
    for (int i = 0; i < size(); ++i) {
        MacroStep step = at(i);
        step.record_id = 0;
        step.macro_id = macro_id;
        // Positions run from 0 to size() - 1, so neither gaps left by deletions nor pool order
        // reach the store.
        step.record_index = i;
        steps.push_back(std::move(step));
    }
    return steps;
}

std::u16string MacroDisplayName(const std::u16string& stored, int language,
                                const std::u16string& default_name) {
    // The default name, a blank, and what follows the stored default name and its blank.
    const auto translated = [&](size_t dropped) {
        // Dropping one character beyond the prefix removes the blank after it. A name that is only
        // the prefix gives default_name and a blank.
        return default_name + u" " + (stored.size() > dropped ? stored.substr(dropped) : u"");
    };
    // For example, in language 1033 a stored name of 新建宏, a blank and 2 shows as default_name, a
    // blank and 2. Any other language or name shows the stored name unchanged.
    if (language == 1033 && stored.rfind(u"新建宏", 0) == 0) return translated(4);
    if ((language == 2052 || language == 1028) && stored.rfind(u"New Macro", 0) == 0) {
        return translated(10);
    }
    return stored;
}

}  // namespace brevant
