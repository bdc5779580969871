// A stand-in for update.dll in the notifier tests' own folder: the checks answer what the test
// put in TOLVA_FAKE_CHECK and note each call in the file TOLVA_FAKE_LOG ("quiet,definition" for
// checkUpdates, "quiet,to" for checkUpdatesTo). checkUpdatesTo leaves a definition naming the
// release in TOLVA_FAKE_RELEASE (unsigned: the notifier reads only its release line).
#include <windows.h>
#include <cstdio>
#include <cstdlib>

namespace {

int answer() {
    wchar_t value[32] = L"";
    return GetEnvironmentVariableW(L"TOLVA_FAKE_CHECK", value, 32) ? _wtoi(value) : -1;
}

void note(int quiet, const char* how) {
    wchar_t log[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"TOLVA_FAKE_LOG", log, MAX_PATH)) return;
    if (FILE* f = _wfopen(log, L"ab")) {
        fprintf(f, "%d,%s\n", quiet, how);
        fclose(f);
    }
}

} // namespace

extern "C" __declspec(dllexport) int checkUpdates(int quiet, int definition) {
    note(quiet, definition ? "1" : "0");
    return answer();
}

extern "C" __declspec(dllexport) int checkUpdatesTo(int quiet, const wchar_t* definitionPath) {
    note(quiet, "to");
    int result = answer();
    wchar_t release[32] = L"";
    if (result >= 1 && result <= 3 && definitionPath && *definitionPath &&
        GetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", release, 32)) {
        if (FILE* f = _wfopen(definitionPath, L"wb")) {
            fprintf(f, "TOLVADEF 2 min=1.0\r\nSIG AAAA\r\n%ls\r\n", release);
            fclose(f);
        }
    } else if (definitionPath && *definitionPath) {
        DeleteFileW(definitionPath);
    }
    return result;
}
