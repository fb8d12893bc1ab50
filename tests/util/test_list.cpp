/*
 * Exercises a doubly linked list that stores copies of byte blocks between two sentinel nodes held
 * in the handle. Two helpers read the chain forwards and backwards, so a broken link in either
 * direction shows up as a difference. The array view is a cache over the chain, dropped by each
 * change tested here and built again on request. Handles come either from the heap or from the
 * caller's own storage, and a flag in the handle records which.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "util/util.h"

namespace {

// The length stored in the node sets the size of each string, since payloads need not end in a
// zero byte.
std::vector<std::string> items(LIST_HANDLE *list)
{
    std::vector<std::string> out;
    for (LIST_NODE *n = listFirstNode(list); n != nullptr; n = listNextNode(n))
        out.push_back(std::string((const char *)n->payload, n->length));
    return out;
}

// Walks the previous links but inserts at the front, so the result is in list order and can be
// compared directly with the forward walk.
std::vector<std::string> itemsBackwards(LIST_HANDLE *list)
{
    std::vector<std::string> out;
    for (LIST_NODE *n = listLastNode(list); n != nullptr; n = listPrevNode(n))
        out.insert(out.begin(), std::string((const char *)n->payload, n->length));
    return out;
}

using V = std::vector<std::string>;

TEST(List, AppendCopiesAndWalksBothWays)
{
    LIST_HANDLE *list = listCreate();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(listFirstNode(list), nullptr);
    EXPECT_EQ(listLastNode(list), nullptr);
    EXPECT_TRUE(list->created);

    char buf[] = "one";
    EXPECT_TRUE(listAppend(list, buf, 3));
    buf[0] = 'X'; // the list holds its own copy
    EXPECT_TRUE(listAppend(list, "two", 3));
    // A zero length is accepted as success but adds no node, so the count stays at 2.
    EXPECT_TRUE(listAppend(list, "ignored", 0));
    EXPECT_EQ(listCount(list), 2);
    EXPECT_EQ(items(list), (V{"one", "two"}));
    EXPECT_EQ(itemsBackwards(list), (V{"one", "two"}));
    EXPECT_EQ(listNextNode(listLastNode(list)), nullptr);
    EXPECT_EQ(listPrevNode(listFirstNode(list)), nullptr);

    // Inserting next to the sentinels reaches both ends.
    EXPECT_NE(listInsertAfter(&list->head, "zero", 4), nullptr);
    EXPECT_NE(listInsertBefore(&list->tail, "three", 5), nullptr);
    // The last node is "three" by now, so this lands between "two" and "three".
    EXPECT_NE(listInsertBefore(listLastNode(list), "2.5", 3), nullptr);
    EXPECT_EQ(items(list), (V{"zero", "one", "two", "2.5", "three"}));
    EXPECT_EQ(itemsBackwards(list), items(list));
    EXPECT_EQ(listCount(list), 5);

    errno = 0;
    // A node after the tail or before the head would lie outside the chain, so both are refused,
    // as are a null payload and a null node. The count proves that nothing was linked.
    EXPECT_EQ(listInsertAfter(&list->tail, "x", 1), nullptr);
    EXPECT_EQ(listInsertBefore(&list->head, "x", 1), nullptr);
    EXPECT_EQ(listInsertAfter(listFirstNode(list), nullptr, 1), nullptr);
    EXPECT_EQ(listInsertAfter(nullptr, "x", 1), nullptr);
    EXPECT_EQ(listCount(list), 5);
    listDestroy(list);
}

TEST(List, ArrayViewIsDroppedByEveryChange)
{
    LIST_HANDLE list;
    ASSERT_TRUE(listInit(&list));
    EXPECT_FALSE(list.created);
    EXPECT_TRUE(listSetArrayView(&list)); // empty: true, no array
    EXPECT_EQ(list.array, nullptr);

    // A length of 2 copies the terminating zero as well, which lets the array entries be compared
    // as C strings below.
    for (const char *s : {"a", "b", "c"})
        listAppend(&list, s, 2);
    ASSERT_TRUE(listSetArrayView(&list));
    ASSERT_NE(list.array, nullptr);
    EXPECT_STREQ((char *)list.array[0], "a");
    EXPECT_STREQ((char *)list.array[2], "c");
    void **view = list.array;
    EXPECT_TRUE(listSetArrayView(&list));
    EXPECT_EQ(list.array, view) << "an existing view is kept";

    listAppend(&list, "d", 2);
    EXPECT_EQ(list.array, nullptr);
    ASSERT_TRUE(listSetArrayView(&list));
    EXPECT_STREQ((char *)list.array[3], "d");

    LIST_NODE *second = listNextNode(listFirstNode(&list));
    // Unlinking takes the node out of the chain but does not free it. The caller owns it from here
    // and must destroy it, as is done below.
    LIST_NODE *unlinked = listUnlinkNode(second);
    ASSERT_EQ(unlinked, second);
    EXPECT_EQ(list.array, nullptr);
    EXPECT_EQ(listCount(&list), 3);
    errno = 0;
    EXPECT_EQ(listUnlinkNode(second), nullptr) << "not linked any more";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(listDestroyNode(unlinked), nullptr);

    // With "b" gone the chain is a, c, d, so index 1 of the new array is "c".
    ASSERT_TRUE(listSetArrayView(&list));
    EXPECT_STREQ((char *)list.array[1], "c");
    // A count that disagrees with the chain drops the view and fails.
    listClear(&list);
    listAppend(&list, "x", 1);
    // The count is falsified by hand while the chain holds one item; it is set back to 1 before
    // the list is destroyed.
    list.count = 2;
    errno = 0;
    EXPECT_FALSE(listSetArrayView(&list));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(list.array, nullptr);
    list.count = 1;
    // This handle lives on the stack, so destroying it releases the items only and the handle can
    // still be asked for its count.
    listDestroy(&list);
    EXPECT_EQ(listCount(&list), 0);
}

TEST(List, RemoveDestroyClearAndCopy)
{
    LIST_HANDLE *a = listCreate();
    LIST_HANDLE *b = listCreate();
    for (const char *s : {"1", "2", "3"})
        listAppend(a, s, 1);
    listAppend(b, "other", 5);

    errno = 0;
    // The node belongs to b, so removal through a must fail and leave b with its item.
    EXPECT_EQ(listRemoveNode(a, listFirstNode(b)), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(listCount(b), 1);

    // Removal returns the following node, which lets a caller go on walking after the removed one
    // is gone.
    LIST_NODE *next = listRemoveNode(a, listFirstNode(a));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(std::string((char *)next->payload, 1), "2");
    EXPECT_EQ(listDestroyNode(listLastNode(a)), nullptr) << "no item after the last";
    EXPECT_EQ(items(a), (V{"2"}));

    // Copying replaces the old content of the target, so "other" disappears. The payload addresses
    // differ because the bytes are duplicated.
    ASSERT_TRUE(listCopy(b, a));
    EXPECT_EQ(items(b), (V{"2"}));
    EXPECT_NE(listFirstNode(b)->payload, listFirstNode(a)->payload);
    errno = 0;
    EXPECT_FALSE(listCopy(nullptr, a));
    EXPECT_EQ(errno, EINVAL);

    // Clearing frees the items but keeps the handle and its created flag, so the list can be
    // filled again.
    listClear(a);
    EXPECT_EQ(listCount(a), 0);
    EXPECT_TRUE(a->created);
    EXPECT_TRUE(listAppend(a, "again", 5));
    EXPECT_EQ(items(a), (V{"again"}));

    errno = 0;
    // A null handle gives -1, which keeps it apart from an empty list with its count of 0.
    EXPECT_EQ(listCount(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(listInit(nullptr));

    listDestroy(a);
    listClear(b);
    listDestroy(b); // a created empty list is released too (the leak checker watches)
}

TEST(List, DumpAndPrint)
{
    LIST_HANDLE *list = listCreate();
    listAppend(list, "AB", 2);
    listAppend(list, "\x01", 1);
    char *out = nullptr;
    size_t size = 0;
    // The stream's buffer and size are only dependable after a flush or close, hence the close
    // before they are read; the buffer must then be freed by the caller.
    FILE *fp = open_memstream(&out, &size);
    listDump(fp, list);
    fclose(fp);
    // A row has room for 16 bytes at three characters each, so 2 bytes leave 14*3 = 42 blanks and
    // 1 byte leaves 45. The text column then lines up, with a dot for an unprintable byte.
    std::string pad(14 * 3, ' '), pad1(15 * 3, ' ');
    EXPECT_EQ(std::string(out, size),
              "0: len=2\n00000000 41 42" + pad + " | AB\n1: len=1\n00000000 01" + pad1 + " | .\n");
    free(out);

    testing::internal::CaptureStdout();
    listPrintList(list);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("head: node=0x", 0), 0u) << printed;
    EXPECT_NE(printed.find("\ntail: node=0x"), std::string::npos);
    EXPECT_NE(printed.find(" length=2 payload=0x"), std::string::npos);
    char expectParent[64];
    // The width of 8 is a minimum, so a longer address is printed in full.
    snprintf(expectParent, sizeof expectParent, " parent=0x%08lx\n", (unsigned long)(uintptr_t)list);
    EXPECT_NE(printed.find(expectParent), std::string::npos) << "full 64-bit pointer";
    listDestroy(list);
}

} // namespace
