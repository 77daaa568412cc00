// StringList: the head-node behaviour, the cursor after a bad index with its
// message box, case-blind contains, and the hand-over between two threads that
// every event queue and the log queue depend on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "text/StringList.h"
#include "text/Text.h"
#include "text/TextTexts.h"

namespace {

std::wstring textOf(const String& s) { return s.orEmpty(); }
std::wstring textOf(const std::optional<String>& s) { return s ? std::wstring(s->orEmpty()) : L"<none>"; }

std::wstring numbered(uint32_t i) { return L"cpy*dir\\file" + std::to_wstring(i) + L".txt"; }

TEST(StringList, NewListHasAnEmptyHeadItem) {
    StringList list;
    EXPECT_EQ(0u, list.count());
    EXPECT_TRUE(list.get(0).isEmpty());
    EXPECT_TRUE(list.get(5).isEmpty());  // any index, and no complaint
    EXPECT_FALSE(list.flatten());
    EXPECT_FALSE(list.contains(L"x"));
    list.removeAt(0);  // does nothing
    EXPECT_EQ(0u, list.count());
}

TEST(StringList, AppendGetAndRemoveKeepOrder) {
    StringList list;
    for (const wchar_t* item : {L"a", L"b", L"c", L"d", L"e"}) list.append(item);
    list.append(static_cast<const wchar_t*>(nullptr));  // an empty item
    EXPECT_EQ(6u, list.count());
    EXPECT_TRUE(list.get(5).isEmpty());

    list.removeAt(5);  // tail
    list.removeAt(0);  // head
    list.removeAt(1);  // inner: c
    ASSERT_EQ(3u, list.count());
    EXPECT_EQ(L"b", textOf(list.get(0)));
    EXPECT_EQ(L"d", textOf(list.get(1)));
    EXPECT_EQ(L"e", textOf(list.get(2)));

    list.clear();
    EXPECT_EQ(0u, list.count());
    list.append(String(L"again"));  // usable after clear
    EXPECT_EQ(L"again", textOf(list.get(0)));
}

TEST(StringList, OnlyItemRemovedLeavesEmptyList) {
    StringList list;
    list.append(L"cpy*x");
    list.removeAt(0);
    EXPECT_EQ(0u, list.count());
    EXPECT_FALSE(list.contains(L"cpy*x"));
    EXPECT_TRUE(list.get(0).isEmpty());
    list.append(L"cpy*y");
    EXPECT_EQ(1u, list.count());
    EXPECT_EQ(L"cpy*y", textOf(list.get(0)));
}

TEST(StringList, ReferenceSurvivesAppendsAndOtherRemovals) {
    StringList list;
    list.append(L"first");
    list.append(L"kept");
    String& kept = list.get(1);
    for (uint32_t i = 0; i < 5000; ++i) list.append(numbered(i).c_str());
    list.removeAt(0);
    list.removeAt(2500);  // an inner item
    EXPECT_EQ(L"kept", textOf(kept));
    EXPECT_EQ(&kept, &list.get(0));
}

TEST(StringList, FlattenJoinsWithCrLf) {
    StringList list;
    list.append(L"a");
    list.append(L"b");
    list.append(L"c");
    EXPECT_EQ(L"a\r\nb\r\nc", textOf(list.flatten()));
    EXPECT_EQ(7u, list.flattenedLength());
    EXPECT_EQ(3u, list.count());  // flatten keeps the items

    EXPECT_EQ(L"a\r\nb\r\nc", textOf(list.takeAll()));
    EXPECT_EQ(0u, list.count());
    EXPECT_FALSE(list.takeAll());
}

TEST(StringList, ContainsIgnoresCaseInBothForms) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        StringList list(indexed);
        list.append(L"cpy*a.txt");
        list.append(L"cpy*a.txt");
        list.append(L"del*B");
        EXPECT_TRUE(list.contains(L"CPY*A.TXT"));
        EXPECT_TRUE(list.contains(L"DEL*b"));
        EXPECT_FALSE(list.contains(L"cpy*a.tx"));
        EXPECT_FALSE(list.contains(L""));
        EXPECT_FALSE(list.contains(nullptr));
        list.removeAt(0);
        EXPECT_TRUE(list.contains(L"cpy*A.txt"));  // the second copy is still there
        list.removeAt(0);
        EXPECT_FALSE(list.contains(L"cpy*A.txt"));
        list.clear();
        EXPECT_FALSE(list.contains(L"del*B"));
    }
}

TEST(StringList, DestroyTwiceDoesNoHarm) {
    StringList list;
    list.append(L"a");
    list.append(L"b");
    list.destroy();
    list.destroy();
    EXPECT_EQ(0u, list.count());
}

// The index-error box of this process, once it is shown.
static HWND ownBox(const wchar_t* caption) {
    struct Search {
        const wchar_t* caption;
        HWND found;
    } search{caption, nullptr};
    EnumWindows([](HWND window, LPARAM parameter) -> BOOL {
        Search* search = reinterpret_cast<Search*>(parameter);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t className[16] = {}, title[64] = {};
        GetClassNameW(window, className, 16);
        GetWindowTextW(window, title, 64);
        if (process == GetCurrentProcessId() && std::wstring(className) == L"#32770" &&
            std::wstring(title) == search->caption && IsWindowVisible(window)) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every bad-index check lives in this one test: the boxes are found by their
// caption, and two test processes showing boxes at once could answer each
// other's.
TEST(StringList, BadIndexShowsBoxAndLeavesCursor) {
    struct Expect { const wchar_t* boxText; const wchar_t* item; };
    auto badGet = [](StringList& list, uint32_t index, const wchar_t* boxText) {
        BoxAnswerer answerer(kIndexErrorCaption, IDOK);
        std::wstring item = textOf(list.get(index));
        EXPECT_TRUE(answerer.join());
        EXPECT_EQ(std::wstring(boxText), answerer.text);
        return item;
    };

    // An empty list complains about nothing: the first box seen must be the 7.
    StringList empty;
    {
        BoxAnswerer answerer(kIndexErrorCaption, IDOK);
        EXPECT_TRUE(empty.get(5).isEmpty());
        StringList one;
        one.append(L"only");
        EXPECT_EQ(L"only", textOf(one.get(7)));
        EXPECT_TRUE(answerer.join());
        EXPECT_EQ(L"7", answerer.text);
    }

    StringList list;
    list.append(L"a");
    list.append(L"b");
    list.append(L"c");
    EXPECT_EQ(L"c", badGet(list, 3, L"3"));  // after append: the item appended
    list.get(1);
    EXPECT_EQ(L"b", badGet(list, 3, L"3"));  // after get: the item it yielded
    list.removeAt(2);
    EXPECT_EQ(L"a", badGet(list, 2, L"2"));  // after removeAt: the first item
    list.get(1);
    {
        BoxAnswerer answerer(kIndexErrorCaption, IDOK);
        list.removeAt(40000);  // removes nothing
        EXPECT_TRUE(answerer.join());
        EXPECT_EQ(L"40000", answerer.text);
    }
    EXPECT_EQ(2u, list.count());
    EXPECT_EQ(L"b", badGet(list, 4294967295u, L"4294967295"));  // cursor untouched by the refused removal

    // While the box waits for its answer, other threads go on using the list.
    struct Use {
        StringList* list;
        HANDLE done;
    };
    for (bool removal : {false, true}) {
        Use use{&list, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        LPTHREAD_START_ROUTINE badUse = [](void* p) -> DWORD {
            static_cast<Use*>(p)->list->get(99);
            return 0;
        };
        if (removal) {
            badUse = [](void* p) -> DWORD {
                static_cast<Use*>(p)->list->removeAt(99);
                return 0;
            };
        }
        HANDLE bad = CreateThread(nullptr, 0, badUse, &use, 0, nullptr);
        HWND box = nullptr;
        ASSERT_TRUE(waitFor([&] { return (box = ownBox(kIndexErrorCaption)) != nullptr; }, 10000));
        HANDLE other = CreateThread(nullptr, 0, [](void* p) -> DWORD {
            Use* use = static_cast<Use*>(p);
            use->list->append(L"while the box is open");
            use->list->get(0);
            SetEvent(use->done);
            return 0;
        }, &use, 0, nullptr);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(use.done, 5000)) << "the list was held while its box was shown";
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        WaitForSingleObject(bad, 10000);
        WaitForSingleObject(other, 10000);
        CloseHandle(bad);
        CloseHandle(other);
        CloseHandle(use.done);
    }
    EXPECT_EQ(4u, list.count());
}

// One thread appends, the other takes from the head as a processor does:
// poll count, copy the head item, remove it.
TEST(StringListThreads, QueueHandsOverEveryItemOnceInOrder) {
    const uint32_t total = 100000;
    StringList queue(true);
    std::vector<std::wstring> taken;
    taken.reserve(total);

    std::thread appender([&] {
        for (uint32_t i = 0; i < total; ++i) queue.append(numbered(i).c_str());
    });
    std::thread taker([&] {
        while (taken.size() < total) {
            if (queue.count() == 0) {
                std::this_thread::yield();
                continue;
            }
            String head(queue.get(0));
            queue.removeAt(0);
            taken.push_back(head.orEmpty());
        }
    });
    appender.join();
    taker.join();

    EXPECT_EQ(0u, queue.count());
    ASSERT_EQ(total, taken.size());
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < total; ++i) {
        if (taken[i] != numbered(i) && wrong++ < 5) ADD_FAILURE() << "item " << i << ": " << narrow(taken[i]);
    }
    EXPECT_EQ(0u, wrong);
    EXPECT_FALSE(queue.contains(numbered(0).c_str()));
}

// The log queue: many appenders, one writer taking everything at once.
TEST(StringListThreads, TakeAllLosesAndDoublesNothing) {
    const uint32_t perThread = 20000;
    StringList queue;
    std::vector<uint32_t> seen(2 * perThread, 0);
    std::atomic<bool> done(false);
    auto takeAndCount = [&] {
        std::optional<String> block = queue.takeAll();
        if (!block) return;
        uint32_t position = 0;
        while (std::optional<String> line = nextToken(block->text(), L'\n', position)) {
            int32_t number = textToInt(removeChar(line->orEmpty(), L'\r')->text());
            if (number >= 0 && static_cast<uint32_t>(number) < seen.size()) ++seen[number];
        }
    };
    auto appendRange = [&](uint32_t from) {
        for (uint32_t i = from; i < from + perThread; ++i) queue.append(uintToText(i));
    };
    std::thread first(appendRange, 0u);
    std::thread second(appendRange, perThread);
    std::thread writer([&] {
        while (!done) takeAndCount();
    });
    first.join();
    second.join();
    done = true;
    writer.join();
    takeAndCount();

    uint32_t wrong = 0;
    for (uint32_t i = 0; i < seen.size(); ++i) {
        if (seen[i] != 1 && wrong++ < 5) ADD_FAILURE() << "line " << i << " seen " << seen[i] << " times";
    }
    EXPECT_EQ(0u, wrong);
}

}  // namespace
