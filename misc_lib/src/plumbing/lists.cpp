// The two list managers over caller-owned memory.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>

#include "misc_lib.h"

namespace {

// Keeps order in arrays that never move or grow. The linked list numbers its entries from 1, with
// 0 meaning none, and chains unused entries from ifree through inext; inserting takes the head of
// that chain and deleting puts the entry back there. The linear list keeps its values a
// permutation of 0 to icapacity - 1, the first icount in use and the rest spare. Each list must be
// initialised before use, and icapacity of a linear list must be set before that.
linked_list_entry& entry(linked_list* list, int index) {
    return list->entries[index - 1];
}

} // namespace

extern "C" void linked_list_init_(linked_list* list, int capacity) noexcept {
    list->ifirst = 0;
    list->ilast = 0;
    list->ifree = 1;
    list->icount = 0;
    list->icapacity = capacity;
    for (int i = 1; i <= capacity; ++i) {
        entry(list, i).inext = i < capacity ? i + 1 : 0;
        entry(list, i).iprev = i - 1;
    }
    if (capacity <= 0) list->ifree = 0; // nothing to hand out
}

// Places the new entry behind after, or at the front when after is 0, and returns its index, or 0
// when the list is full. A nonzero after must be an entry in use; this is not checked.
extern "C" int ilinked_list_insert_(int after, linked_list* list) noexcept {
    const int n = list->ifree;
    if (n <= 0) return 0;
    linked_list_entry& e = entry(list, n);
    list->ifree = e.inext;
    if (list->ifree != 0) entry(list, list->ifree).iprev = 0;
    if (after == 0) {
        e.inext = list->ifirst;
        list->ifirst = n;
    } else {
        e.inext = entry(list, after).inext;
        entry(list, after).inext = n;
    }
    e.iprev = after;
    if (e.inext != 0) {
        entry(list, e.inext).iprev = n;
    } else {
        list->ilast = n;
    }
    ++list->icount;
    return n;
}

extern "C" void linked_list_delete_(int index, linked_list* list) noexcept {
    linked_list_entry& e = entry(list, index);
    if (e.iprev != 0) {
        entry(list, e.iprev).inext = e.inext;
    } else {
        list->ifirst = e.inext;
    }
    if (e.inext != 0) {
        entry(list, e.inext).iprev = e.iprev;
    } else {
        list->ilast = e.iprev;
    }
    // The freed entry becomes the head of the free chain, so the next insert hands out this index
    // again.
    if (list->ifree != 0) entry(list, list->ifree).iprev = index;
    e.inext = list->ifree;
    e.iprev = 0;
    list->ifree = index;
    --list->icount;
}

extern "C" void linear_list_init(linear_list* list, int32_t* values) noexcept {
    list->icount = 0;
    for (int32_t i = 0; i < list->icapacity; ++i) values[i] = i;
}

// position counts the values that stay in front. With {0,1,2,3} and two in use, inserting at 0
// takes the spare 2, gives {2,0,1,3} and returns 1.
extern "C" int ilinear_list_insert(int position, linear_list* list, int32_t* values) noexcept {
    const int count = list->icount;
    if (count >= list->icapacity || position < 0 || position > count) return 0;
    const int32_t value = values[count];
    std::copy_backward(values + position, values + count, values + count + 1);
    values[position] = value;
    list->icount = count + 1;
    return position + 1;
}

// position starts at 1 here, matching what the insert returns. The removed value moves to the
// first spare slot, so it is not lost and is the next one handed out.
extern "C" int linear_list_delete(int position, linear_list* list, int32_t* values) noexcept {
    const int count = list->icount;
    if (position < 1 || position > count) return count;
    const int32_t value = values[position - 1];
    std::copy(values + position, values + count, values + position - 1);
    list->icount = count - 1;
    values[count - 1] = value;
    return count - 1;
}
