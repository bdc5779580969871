// The notifier's dialogs and menu, and the reminders library's selection dialog that its set-up
// shows, filled by their own procedures in each language the build made. The popups show the
// built-in reminders, whose names, texts and buttons come from the language file too.
#include <gtest/gtest.h>

#include "Tolva.h"
#include "fixture.h"
#include "labelcheck.h"
#include "modal.h"
#include "ntf_support.h"

#include <cwctype>

namespace {

// The library's reminder selection dialog (reminders.rc).
constexpr int SELECTION_TEMPLATE = 101;
// The button of a reminder made for a detected security program that has an updater of its own.
constexpr int DETECTED_UPDATE_BUTTON = 0x314;

struct NotifierLabels : LanguageTest {
    void SetUp() override {
        LanguageTest::SetUp();
        if (!ready()) return;
        prepareStore();
        chooseLanguage(GetParam());
        setUserDword(L"DisplayDueDate", 1);
        hInst = GetModuleHandleW(nullptr);
        init(0x100);
    }
};

// The language's own words, upper case (its widest letters), run on to exactly `length` characters:
// the longest name or text the store takes, as a user of that language could write it.
std::wstring longest(int firstId, int lastId, size_t length) {
    std::wstring words;
    while (words.size() < length)
        for (int id = firstId; id <= lastId && words.size() < length; ++id) {
            HeapText t(getString(id));
            words += (words.empty() ? L"" : L" ") + std::wstring(t);
        }
    words.resize(length);
    for (wchar_t& c : words) c = towupper(c);
    return words;
}

int screenDpi() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

std::vector<ReminderPtr> storedBuiltins() {
    std::vector<ReminderPtr> out;
    StringList* groups = getGroups(FALSE);
    for (StringList* g = groups; g; g = g->next) {
        ReminderList* list = getReminders(FALSE, g->string);
        for (ReminderList* n = list; n; n = n->next) out.emplace_back(n->reminder);
        freeReminderList(list);
    }
    freeStringList(groups);
    return out;
}

TEST_P(NotifierLabels, EveryTextFitsAndNoKeyIsUsedTwice) {
    Findings found{LANGUAGE_FILES[GetParam()]};
    HMODULE self = GetModuleHandleW(nullptr), library = GetModuleHandleW(L"reminders.dll");
    ASSERT_TRUE(library);
    DWORD thread = GetCurrentThreadId();
    // Looks at the dialog while its modal loop runs, then presses `press`.
    auto look = [&](HMODULE module, int id, std::wstring name, int press) {
        return ModalStep{press, [&found, module, id, name](HWND dlg) { found.checkDialog(module, id, name, dlg); }};
    };

    // The built-in reminders as the set-up makes them, without looking for security programs.
    {
        ModalScript script(thread, {{IDNO}, look(library, SELECTION_TEMPLATE, L"reminders.dll selection dialog", IDOK)});
        ASSERT_TRUE(restoreDefaultReminders());
        ASSERT_EQ(script.result().size(), 2u);
    }
    std::vector<ReminderPtr> builtins = storedBuiltins();
    ASSERT_FALSE(builtins.empty());
    {
        ReminderPtr detected(cloneReminder(builtins.front().get()));
        HeapText button(getString(DETECTED_UPDATE_BUTTON));
        free(detected->yesText);
        free(detected->cmd);
        detected->yesText = wcsdupHeap(button);
        detected->cmd = wcsdupHeap(L"\"C:\\Program Files\\Scanner\\update.exe\"");
        builtins.push_back(std::move(detected));
    }
    for (const ReminderPtr& rem : builtins) {
        ModalScript script(thread, {look(self, IDD_REMINDER, L"Tolva IDD_REMINDER (reminder popup)", IDC_DONE)});
        showReminderPopup(nullptr, rem.get());
        EXPECT_EQ(script.result().size(), 1u) << std::wstring(rem->name);
    }
    // The longest name and text the store takes, the second of three due together, with a command:
    // every line shows whole (the popup grows), the due date below the text, the button row with
    // the same margin at both ends, all of it on the screen.
    {
        ReminderPtr rem(cloneReminder(builtins.front().get()));
        free(rem->name);
        free(rem->reminderText);
        free(rem->cmd);
        rem->name = wcsdupHeap(longest(0xA50, 0xA57, MAX_NAME).c_str());
        rem->reminderText = wcsdupHeap(longest(0xA60, 0xA67, MAX_TEXT).c_str());
        rem->cmd = wcsdupHeap(L":temp");
        struct Seen {
            RECT window{}, text{}, due{}, done{}, later{};
            std::wstring place;
        } seen;
        const std::wstring language = LANGUAGE_FILES[GetParam()];
        auto measure = [&](HWND dlg) {
            found.checkDialog(self, IDD_REMINDER, L"Tolva IDD_REMINDER (longest name and text)", dlg);
            GetWindowRect(dlg, &seen.window);
            const std::pair<int, RECT*> PARTS[] = {
                {IDC_TEXT, &seen.text}, {IDC_DUE, &seen.due}, {IDC_DONE, &seen.done}, {IDC_LATER, &seen.later}};
            for (const auto& [id, r] : PARTS) GetWindowRect(GetDlgItem(dlg, id), r);
            wchar_t place[64] = L"";
            GetDlgItemTextW(dlg, IDC_PLACE, place, 64);
            seen.place = place;
            // For a person to look at: English and one other language at each scaling.
            if (language == L"English" || language == L"German") {
                Sleep(600);
                saveScreenshot(artifactsFolder() + L"\\notifier-popup-longest-" + language + L"-" +
                               std::to_wstring(screenDpi()) + L"dpi.bmp");
            }
        };
        ModalScript script(thread, {{IDC_DONE, measure}});
        targetPlace = {2, 3};
        showReminderPopup(nullptr, rem.get());
        targetPlace = {0, 0};
        ASSERT_EQ(script.result().size(), 1u);
        HeapText format(getString(IDS_PLACE_FORMAT));
        EXPECT_EQ(seen.place, placeText(format, 2, 3));
        EXPECT_NE(seen.place.find(L'2'), std::wstring::npos);
        EXPECT_LE(seen.text.bottom, seen.due.top) << "the text runs into the due date";
        EXPECT_LE(seen.due.bottom, seen.done.top);
        EXPECT_EQ(seen.done.left - seen.window.left, seen.window.right - seen.later.right)
            << "the button row's margins differ";
        RECT area = taskbarWorkArea();
        EXPECT_GE(seen.window.top, area.top);
        EXPECT_EQ(seen.window.bottom, area.bottom);
    }
    {
        ModalScript script(thread, {look(self, IDD_AUTOUPDATE, L"Tolva IDD_AUTOUPDATE", IDCANCEL)});
        DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_AUTOUPDATE), nullptr, AUProc, 0);
        EXPECT_EQ(script.result().size(), 1u);
    }
    {
        ModalScript script(thread, {look(self, IDD_UPDATE, L"Tolva IDD_UPDATE", IDC_UPDATE_LATER)});
        DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_UPDATE), nullptr, UpdateProc, 0);
        EXPECT_EQ(script.result().size(), 1u);
    }
    HMENU menu = buildTrayMenu();
    ASSERT_TRUE(menu);
    found.checkMenu(L"Tolva tray menu", menu);
    DestroyMenu(menu);

    EXPECT_TRUE(found.misfits.empty()) << joined(found.misfits);
    EXPECT_TRUE(found.clashes.empty()) << joined(found.clashes);
    EXPECT_TRUE(found.overlaps.empty()) << joined(found.overlaps);
    EXPECT_EQ(uncheckedTemplates(found, {self, library}), std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(Languages, NotifierLabels, ::testing::Range(0, NUM_LANGUAGES), languageTestName);

} // namespace
