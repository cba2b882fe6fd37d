#include <gtest/gtest.h>

#include "qorvel/core/page_listeners.h"

using qorvel::PageListeners;
using Handlers = std::vector<int>;

TEST(PageListeners, ListenUnlistenByEventAndNumber) {
    PageListeners l;
    l.listen("a", 3);
    l.listen("a", 1);
    l.listen("a", 3);  // once per number
    l.listen("b", 3);
    EXPECT_EQ(l.handlers("a"), (Handlers{1, 3}));
    l.unlisten("a", 3);
    l.unlisten("a", 7);    // never registered
    l.unlisten("zzz", 1);  // nor this event
    EXPECT_EQ(l.handlers("a"), (Handlers{1}));
    EXPECT_EQ(l.handlers("b"), (Handlers{3}));  // the same number under another event stays
    l.unlisten("a", 1);
    EXPECT_EQ(l.handlers("a"), Handlers{});
    EXPECT_EQ(l.size(), 1u);
}

TEST(PageListeners, NewDocumentStartsWithoutTheOldOnesListeners) {
    PageListeners l;
    EXPECT_EQ(l.document(), 0u);
    // The old document listened to "tick" as 1 and "done" as 2.
    l.new_document();
    l.listen("tick", 1);
    l.listen("done", 2);
    const auto old_document = l.document();
    // Reloaded: its numbering starts again, with other events under the same numbers.
    l.new_document();
    EXPECT_NE(l.document(), old_document);
    EXPECT_EQ(l.handlers("tick"), Handlers{});
    EXPECT_EQ(l.handlers("done"), Handlers{});
    l.listen("done", 1);
    EXPECT_EQ(l.handlers("done"), (Handlers{1}));
    EXPECT_EQ(l.handlers("tick"), Handlers{});
    // A page reloaded over and over holds only what its last document asked for.
    for (int i = 0; i < 1000; ++i) {
        l.new_document();
        l.listen("tick", 1);
        l.listen("done", 2);
    }
    EXPECT_EQ(l.size(), 2u);
}
