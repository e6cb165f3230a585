// The chains by which a scan lists its configurations and sweeps: circular
// doubly linked lists of the objects' own links. A link carries its object;
// a chain's head carries none, which ends every walk, whichever chain the
// walk started in.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "rawscan_ray.h"

namespace zarn::rawscan::detail {

// Standard layout, node first: a dllist_node* handed out is this link.
template <class T>
struct Link {
    dllist_node node{nullptr, nullptr};
    T* owner = nullptr;

    bool chained() const noexcept { return node.next != nullptr; }
    static Link* from(dllist_node* n) noexcept { return reinterpret_cast<Link*>(n); }
    static const Link* from(const dllist_node* n) noexcept { return reinterpret_cast<const Link*>(n); }
};

// A chain's head; empty while it points to itself. Not movable.
template <class T>
struct Chain {
    Link<T> head;
    Chain() noexcept { head.node.next = head.node.prev = &head.node; }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    T* first() const noexcept { return Link<T>::from(head.node.next)->owner; }
    static T* after(const Link<T>& link) noexcept {
        return link.chained() ? Link<T>::from(link.node.next)->owner : nullptr;
    }
    void append(Link<T>& link) noexcept {
        link.node.next = &head.node;
        link.node.prev = head.node.prev;
        head.node.prev->next = &link.node;
        head.node.prev = &link.node;
    }
    static void unlink(Link<T>& link) noexcept {
        link.node.prev->next = link.node.next;
        link.node.next->prev = link.node.prev;
        link.node.next = DLLIST_EMPTY_NEXT;
        link.node.prev = DLLIST_EMPTY_PREV;
    }
    bool holds(const T* object) const noexcept {
        for (const T* x = first(); x != nullptr; x = after(x->node))
            if (x == object) return true;
        return false;
    }
};

} // namespace zarn::rawscan::detail
