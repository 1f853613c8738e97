#include <windows.h>

// COM has no apartments here: every thread may call every object, as in the multithreaded
// apartment. The call only records that it was made.
extern "C" HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
extern "C" void CoUninitialize(void) {}
