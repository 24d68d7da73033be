// Windows raises a device-interface arrival when a USB serial adapter's COM port comes
// and a removal when it goes. The configuration manager calls back on a thread of its
// own; the callback only sets an event that the wait blocks on. The call is looked up
// at run time: it is missing before Windows 8 (and in some Windows emulations), and
// then only the time limit wakes a wait.
#include "link/PortWatch.h"
#include "link/Clock.h"
#include "link/Win32Types.h"

#include <cfgmgr32.h>

namespace quorvel {

namespace {
using RegisterCall = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterCall = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

DWORD CALLBACK onDeviceChange(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA, DWORD)
{
    // Every interface class: not every serial driver registers the COM port class,
    // and a needless scan costs little next to an adapter missed.
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL || action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
        SetEvent(static_cast<HANDLE>(context));
    return ERROR_SUCCESS;
}
} // namespace

struct PortWatch::Backend {
    HANDLE changed = nullptr;
    HMODULE library = nullptr;
    HCMNOTIFICATION registration = nullptr;
    UnregisterCall unregister = nullptr;
};

PortWatch::PortWatch() : m_backend(std::make_unique<Backend>())
{
    Backend& b = *m_backend;
    b.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    b.library = LoadLibraryW(L"cfgmgr32.dll");
    if (!b.changed || !b.library)
        return;
    const auto reg =
        reinterpret_cast<RegisterCall>(reinterpret_cast<void*>(GetProcAddress(b.library, "CM_Register_Notification")));
    b.unregister = reinterpret_cast<UnregisterCall>(
        reinterpret_cast<void*>(GetProcAddress(b.library, "CM_Unregister_Notification")));
    if (!reg || !b.unregister)
        return;
    CM_NOTIFY_FILTER filter = {};
    filter.cbSize = sizeof filter;
    filter.Flags = CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    if (reg(&filter, b.changed, onDeviceChange, &b.registration) != CR_SUCCESS)
        b.registration = nullptr;
}

PortWatch::~PortWatch()
{
    Backend& b = *m_backend;
    // Unregistering waits for a callback under way: the event outlives every call.
    if (b.registration)
        b.unregister(b.registration);
    if (b.library)
        FreeLibrary(b.library);
    if (b.changed)
        CloseHandle(b.changed);
}

bool PortWatch::notified() const { return m_backend->registration != nullptr; }

bool PortWatch::changedWithin(std::chrono::milliseconds slice)
{
    if (WaitForSingleObject(m_backend->changed, static_cast<DWORD>(slice.count())) != WAIT_OBJECT_0)
        return false;
    // The port's name is published a moment after its interface: let the rest come.
    Clock::sleepFor(SettleTime);
    ResetEvent(m_backend->changed);
    return true;
}

} // namespace quorvel
