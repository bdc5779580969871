// How Windows reads the DPI awareness from each program's embedded manifest. Windows looks the two
// settings up by element name and namespace; one in the wrong namespace or outside
// <windowsSettings> is ignored without a word, and the program is then stretched as a bitmap.
// The activation context is the loader's own reading of the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring binFile(const wchar_t* name) {
    std::wstring path = L"Z:";
    for (const char* p = TOLVA_BIN_UNIX; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path + L"\\" + name;
}

// A setting of the program's manifest as Windows reads it, or "(none)".
std::wstring setting(HANDLE context, const wchar_t* ns, const wchar_t* name) {
    wchar_t value[128] = L"";
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, ns, name, value, 128, &written) || !value[0]) return L"(none)";
    return value;
}

const wchar_t NS_2005[] = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const wchar_t NS_2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

} // namespace

// Windows 10 1703 and later take the first mode of dpiAwareness they know; 1607 knows no v2 and
// takes System; Windows 7 to 10 1511 read only dpiAware, where "true" is system-aware.
TEST(Manifests, EveryProgramIsPerMonitorV2WithSystemAwareBeforeIt) {
    for (const wchar_t* program : {L"Tolva.exe", L"manager.exe", L"TolvaUpdater.exe"}) {
        SCOPED_TRACE(std::wstring(program));
        std::wstring path = binFile(program);
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path.c_str();
        request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        HANDLE context = CreateActCtxW(&request);
        ASSERT_NE(INVALID_HANDLE_VALUE, context) << "no manifest Windows can read (" << GetLastError() << ")";
        EXPECT_EQ(L"true", setting(context, NS_2005, L"dpiAware"));
        std::wstring modes = setting(context, NS_2016, L"dpiAwareness");
        for (wchar_t& c : modes) c = static_cast<wchar_t>(towlower(c));
        EXPECT_EQ(L"permonitorv2, system", modes);
        // The same names in the other namespace are settings Windows never asks for.
        EXPECT_EQ(L"(none)", setting(context, NS_2016, L"dpiAware"));
        EXPECT_EQ(L"(none)", setting(context, NS_2005, L"dpiAwareness"));
        ReleaseActCtx(context);
    }
}
