// Doubly linked list of private copies with an array view.
#include "util/util.h"

#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

// Keeps private copies of byte blocks in a doubly linked chain that runs between two sentinel
// nodes, head and tail, held inside the handle. Insertions go through newNode, which copies the
// bytes, and linkBetween, which ties in the node. Removals go through listUnlinkNode, so both ways
// update the count and drop the array view. That view is a lazily built array of payload pointers,
// valid until the next link change. Walks start at listFirstNode and follow listNextNode, which
// turn the sentinels into null.
static bool isSentinel(const LIST_NODE *node)
{
    return node->list != nullptr && (node == &node->list->head || node == &node->list->tail);
}

static bool isLinkedItem(const LIST_NODE *node)
{
    // Sentinels have non-null links too, so the links alone do not prove an item; a node taken out
    // of its list has all three pointers null.
    return node != nullptr && node->list != nullptr && node->prev != nullptr && node->next != nullptr &&
           !isSentinel(node);
}

// Frees just the pointer array; the payloads it pointed to still belong to their nodes.
static void dropView(LIST_HANDLE *list)
{
    free(list->array);
    list->array = nullptr;
}

// Overwrites the handle without freeing anything, so it must not run on a list that still holds
// items.
bool listInit(LIST_HANDLE *list)
{
    if (list == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Each sentinel points to itself on its outer side, which lets the step functions recognise
    // the end by next == node or prev == node.
    list->head.prev = &list->head;
    list->head.next = &list->tail;
    list->head.length = 0;
    list->head.payload = nullptr;
    list->head.list = list;
    list->tail.prev = &list->head;
    list->tail.next = &list->tail;
    list->tail.length = 0;
    list->tail.payload = nullptr;
    list->tail.list = list;
    list->count = 0;
    list->array = nullptr;
    list->created = false;
    return true;
}

LIST_HANDLE *listCreate(void)
{
    LIST_HANDLE *list = (LIST_HANDLE *)malloc(sizeof(LIST_HANDLE));
    if (list == nullptr)
        return nullptr;
    listInit(list);
    // Must follow listInit, which clears the flag; listDestroy frees the handle by it.
    list->created = true;
    return list;
}

LIST_NODE *listFirstNode(LIST_HANDLE *list)
{
    if (list == nullptr || list->head.next == &list->tail)
        return nullptr;
    return list->head.next;
}

LIST_NODE *listLastNode(LIST_HANDLE *list)
{
    if (list == nullptr || list->tail.prev == &list->head)
        return nullptr;
    return list->tail.prev;
}

// Null means the end, an unlinked node or a null argument, and errno is not set for any of them.
// Given the head sentinel it returns the first item.
LIST_NODE *listNextNode(LIST_NODE *node)
{
    if (node == nullptr || node->list == nullptr || node->next == nullptr)
        return nullptr;
    LIST_NODE *next = node->next;
    return next == &node->list->tail || next == node ? nullptr : next;
}

LIST_NODE *listPrevNode(LIST_NODE *node)
{
    if (node == nullptr || node->list == nullptr || node->prev == nullptr)
        return nullptr;
    LIST_NODE *prev = node->prev;
    return prev == &node->list->head || prev == node ? nullptr : prev;
}

static LIST_NODE *newNode(const void *bytes, UINT32 length)
{
    LIST_NODE *node = (LIST_NODE *)malloc(sizeof(LIST_NODE));
    if (node == nullptr)
        return nullptr;
    node->prev = node->next = nullptr;
    node->list = nullptr;
    node->length = length;
    node->payload = nullptr;
    // A zero length gives a node with a null payload.
    if (length > 0) {
        node->payload = malloc(length);
        if (node->payload == nullptr) {
            free(node);
            return nullptr;
        }
        // The copy is complete before the node is linked, so bytes may point into an item of the
        // same list.
        memcpy(node->payload, bytes, length);
    }
    return node;
}

// Links node in between prev and next, which are neighbours in one list.
static void linkBetween(LIST_NODE *node, LIST_NODE *prev, LIST_NODE *next)
{
    LIST_HANDLE *list = prev->list;
    node->prev = prev;
    node->next = next;
    node->list = list;
    prev->next = node;
    next->prev = node;
    // Count and view change together with the links; listSetArrayView trusts an existing view
    // because of this.
    list->count++;
    dropView(list);
}

// The head sentinel is accepted and puts the item first; the tail is refused because nothing may
// follow it. Null bytes are refused even for length 0.
LIST_NODE *listInsertAfter(LIST_NODE *node, const void *bytes, UINT32 length)
{
    if (node == nullptr || bytes == nullptr || node->list == nullptr || node->next == nullptr ||
        node == &node->list->tail) {
        errno = EINVAL;
        return nullptr;
    }
    LIST_NODE *item = newNode(bytes, length);
    if (item == nullptr)
        return nullptr;
    linkBetween(item, node, node->next);
    return item;
}

LIST_NODE *listInsertBefore(LIST_NODE *node, const void *bytes, UINT32 length)
{
    if (node == nullptr || bytes == nullptr || node->list == nullptr || node->prev == nullptr ||
        node == &node->list->head) {
        errno = EINVAL;
        return nullptr;
    }
    LIST_NODE *item = newNode(bytes, length);
    if (item == nullptr)
        return nullptr;
    linkBetween(item, node->prev, node);
    return item;
}

bool listAppend(LIST_HANDLE *list, const void *bytes, UINT32 length)
{
    if (list == nullptr) {
        errno = EINVAL;
        return false;
    }
    // An empty block is a success that adds nothing, even with null bytes, whereas the insert
    // functions would make an empty item.
    if (length == 0)
        return true;
    if (bytes == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Walks the whole chain from the head, so each append costs time in proportion to the items
    // present.
    LIST_NODE *last = &list->head;
    while (last->next != &list->tail)
        last = last->next;
    return listInsertAfter(last, bytes, length) != nullptr;
}

// Ownership passes to the caller, who can release the node with listDestroyNode.
LIST_NODE *listUnlinkNode(LIST_NODE *node)
{
    if (!isLinkedItem(node)) {
        errno = EINVAL;
        return nullptr;
    }
    LIST_HANDLE *list = node->list;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    node->list = nullptr;
    list->count--;
    dropView(list);
    return node;
}

// Takes linked and unlinked nodes and returns the successor, so a loop can delete as it goes. Null
// is also the normal result for the last item; errno is set to EINVAL just for a refused node.
LIST_NODE *listDestroyNode(LIST_NODE *node)
{
    if (node == nullptr || (node->list != nullptr && isSentinel(node))) {
        errno = EINVAL;
        return nullptr;
    }
    // The successor has to be read first, since unlinking clears the node's pointers.
    LIST_NODE *next = isLinkedItem(node) ? listNextNode(node) : nullptr;
    if (isLinkedItem(node))
        listUnlinkNode(node);
    free(node->payload);
    free(node);
    return next;
}

LIST_NODE *listRemoveNode(LIST_HANDLE *list, LIST_NODE *node)
{
    // Membership is checked before anything is freed, so a node of another list stays untouched.
    if (list == nullptr || !isLinkedItem(node) || node->list != list) {
        errno = EINVAL;
        return nullptr;
    }
    return listDestroyNode(node);
}

void listClear(LIST_HANDLE *list)
{
    if (list == nullptr)
        return;
    LIST_NODE *node = listFirstNode(list);
    while (node != nullptr)
        node = listDestroyNode(node);
    dropView(list);
    list->count = 0;
}

// A created list is freed whether or not it holds items: the handle came
// from listCreate and nothing else would ever release it.
void listDestroy(LIST_HANDLE *list)
{
    if (list == nullptr)
        return;
    listClear(list);
    // A handle set up by listInit alone is storage of the caller; it is left empty and can be
    // filled again.
    if (list->created)
        free(list);
}

// Replaces the contents of destination. If an append fails, the items copied up to then remain
// there.
bool listCopy(LIST_HANDLE *destination, LIST_HANDLE *source)
{
    if (destination == nullptr || source == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Clearing first would destroy the source when both are the same list.
    if (destination == source)
        return true;
    listClear(destination);
    for (LIST_NODE *node = listFirstNode(source); node != nullptr; node = listNextNode(node)) {
        if (node->length == 0)
            continue;
        if (!listAppend(destination, node->payload, node->length))
            return false;
    }
    return true;
}

INT32 listCount(LIST_HANDLE *list)
{
    if (list == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return list->count;
}

// Builds list->array with one payload pointer per item, in list order. An empty list succeeds and
// leaves the array null; items of length 0 give null entries.
bool listSetArrayView(LIST_HANDLE *list)
{
    if (list == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (list->count <= 0 || list->array != nullptr)
        return true;
    void **array = (void **)malloc(sizeof(void *) * (size_t)list->count);
    if (array == nullptr)
        return false;
    INT32 n = 0;
    for (LIST_NODE *node = listFirstNode(list); node != nullptr; node = listNextNode(node)) {
        // Guards the array against a chain longer than the count. With count 3 and four items, the
        // fourth raises n to 4 and stops the loop, so the comparison below fails; a shorter chain
        // fails it as well.
        if (n == list->count) {
            ++n;
            break;
        }
        array[n++] = node->payload;
    }
    if (n != list->count) {
        free(array);
        dropView(list);
        errno = EINVAL;
        return false;
    }
    list->array = array;
    return true;
}

void listDump(FILE *stream, LIST_HANDLE *list)
{
    if (stream == nullptr || list == nullptr)
        return;
    unsigned long index = 0;
    for (LIST_NODE *node = listFirstNode(list); node != nullptr; node = listNextNode(node), ++index) {
        fprintf(stream, "%lu: len=%lu\n", index, (unsigned long)node->length);
        utilPrintHexDump(stream, node->payload, (int)node->length);
    }
}

void listPrintNode(LIST_NODE *node)
{
    if (node == nullptr)
        return;
    printf("node=0x%08" PRIxPTR ":", (uintptr_t)node);
    printf(" prev=0x%08" PRIxPTR, (uintptr_t)node->prev);
    printf(" next=0x%08" PRIxPTR, (uintptr_t)node->next);
    printf(" length=%lu", (unsigned long)node->length);
    printf(" payload=0x%08" PRIxPTR, (uintptr_t)node->payload);
    printf(" parent=0x%08" PRIxPTR, (uintptr_t)node->list);
    printf("\n");
}

void listPrintList(LIST_HANDLE *list)
{
    if (list == nullptr)
        return;
    printf("head: ");
    listPrintNode(&list->head);
    printf("tail: ");
    listPrintNode(&list->tail);
    // The sentinels are printed above because this walk skips them.
    for (LIST_NODE *node = listFirstNode(list); node != nullptr; node = listNextNode(node))
        listPrintNode(node);
}
