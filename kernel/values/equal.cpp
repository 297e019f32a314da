/*
 * Compares two Cells by content, the left one's type choosing the rule. Equal accepts Identical
 * Cells at once, then sends lists to a walk that calls Equal again for each pair of elements, and
 * scalars to comparison by truth, number or text. Text is the last resort, where ExactFlag demands
 * the same bytes instead of a folded match.
 */
#include "kernel/values/heap.h"
#include "kernel/values/lists.h"
#include "kernel/values/symbols.h"
#include "kernel/values/words.h"

#include <cmath>
#include <cstring>

// Equality never allocates, so list elements can be compared in place.
namespace values {

namespace {

bool TextsEqual(const char* a, const char* b) {
    return ExactFlag ? std::strcmp(a, b) == 0 : EqualFolded(a, b);
}

// 1 or 0 for a truth-like value (a Boolean, or a word whose canonical
// spelling is one of the true or false spellings), -1 for anything else.
int TruthOf(const Cell* value) {
    if (value->type == Boolean) return value->payload ? 1 : 0;
    uint16_t canonical;
    if (value->type == Word) {
        canonical = CanonicalHalf(value->payload);
    } else if (value->type == Number || value->type == String || value->type == QuotedWord ||
               value->type == ColonWord) {
        TextForm form;
        FormText(value, &form);
        if (std::strlen(form.text) > kMaxWordBytes) return -1;
        uint32_t r = FindWord(form.text);
        if (r < 256) return -1;
        canonical = CanonicalHalf(r);
    } else {
        return -1;
    }
    // True spellings fill the slots from kTrueSlot up to kFalseSlot and four false ones follow, so
    // the matching slot's position gives the answer.
    for (int slot = kTrueSlot; slot < kFalseSlot + 4; slot++)
        if (CanonicalHalf(WellKnown[slot]) == canonical) return slot < kFalseSlot ? 1 : 0;
    return -1;
}

bool ListsEqual(const Cell* a, const Cell* b) {
    if (b->type != List) return false;
    // Counts start at the slice, so a 5-element object with aux 2 can equal a separate 3-element
    // list.
    int n = ListCount(a);
    if (ListCount(b) != n) return false;
    const Cell* x = SliceData(a);
    const Cell* y = SliceData(b);
    for (int i = 0; i < n; i++)
        if (!Equal(&x[i], &y[i])) return false;
    return true;
}

} // namespace

bool NumberEqual(const Cell* a, const Cell* b) {
    if (b->type == Number) {
        // A negative result is no verdict by value, so the texts below decide.
        int byValue = NumbersEqualByValue(a, b);
        if (byValue >= 0) return byValue == 1;
    } else if (b->type != Word && b->type != String) {
        return false;
    }
    TextForm ta, tb;
    FormText(a, &ta);
    FormText(b, &tb);
    return TextsEqual(ta.text, tb.text);
}

bool ScalarEqual(const Cell* a, const Cell* b) {
    int ta = TruthOf(a);
    int tb = TruthOf(b);
    if (ta >= 0 && tb >= 0) return ta == tb;
    // Swapped because NumberEqual checks only its second argument's type and takes the first to be
    // a Number.
    if (b->type == Number) return NumberEqual(b, a);
    if (b->type < Boolean || b->type > String) return false;
    TextForm fa, fb;
    FormText(a, &fa);
    FormText(b, &fb);
    return TextsEqual(fa.text, fb.text);
}

bool Equal(const Cell* a, const Cell* b) {
    if (Identical(a, b)) return true;
    switch (a->type) {
    case List: return ListsEqual(a, b);
    case Number: return NumberEqual(a, b);
    case Boolean:
    case QuotedWord:
    case ColonWord:
    case Word:
    case String: return ScalarEqual(a, b);
    default: return false;
    }
}

} // namespace values
