// The serial ports of a Windows machine: the names the serial drivers publish in
// HARDWARE\DEVICEMAP\SERIALCOMM, described by the device manager's friendly name
// ("USB Serial Port (COM4)") and, for a USB adapter, its vendor:product, both read
// through SetupAPI. Nothing here opens a port.
#include "link/PortList.h"
#include "link/Win32Types.h"
#include "text/Utf16.h"

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

namespace quorvel {

namespace {
using Utf16::narrow;

// "USB\VID_0403&PID_6001&REV_0600" -> "0403:6001"; empty for anything else.
std::string usbIds(const std::wstring& hardwareId)
{
    const size_t vid = hardwareId.find(L"VID_"), pid = hardwareId.find(L"PID_");
    if (hardwareId.rfind(L"USB\\", 0) != 0 || vid == std::wstring::npos || pid == std::wstring::npos)
        return {};
    return narrow(hardwareId.substr(vid + 4, 4).c_str()) + ":" + narrow(hardwareId.substr(pid + 4, 4).c_str());
}

std::wstring registryString(HKEY key, const wchar_t* name)
{
    wchar_t value[256] = {};
    DWORD size = sizeof value - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return value;
}

std::wstring deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property)
{
    wchar_t value[512] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr, reinterpret_cast<BYTE*>(value),
                                           sizeof value - sizeof(wchar_t), nullptr))
        return {};
    return value;
}

// COM name -> what the device manager says of it.
std::map<std::string, std::string> deviceManagerNames()
{
    std::map<std::string, std::string> names;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const std::string com = narrow(registryString(key, L"PortName").c_str());
        RegCloseKey(key);
        if (com.rfind("COM", 0) != 0)
            continue; // a printer port (LPT) shares the class
        std::string text = narrow(deviceProperty(set, info, SPDRP_FRIENDLYNAME).c_str());
        if (text.empty())
            text = narrow(deviceProperty(set, info, SPDRP_DEVICEDESC).c_str());
        if (const std::string ids = usbIds(deviceProperty(set, info, SPDRP_HARDWAREID)); !ids.empty())
            text += (text.empty() ? "USB " : ", USB ") + ids;
        names[com] = text;
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

// The COM names the serial drivers publish.
std::vector<std::string> publishedPorts()
{
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256], data[64];
        DWORD nameSize = 256, dataSize = sizeof data - sizeof(wchar_t), type = 0;
        const LONG r = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        ports.push_back(narrow(data));
    }
    RegCloseKey(key);
    return ports;
}

int comNumber(const std::string& name) { return std::atoi(name.c_str() + 3); }
} // namespace

std::vector<ListedPort> listSerialPorts()
{
    const auto described = deviceManagerNames();
    std::vector<std::string> names = publishedPorts();
    for (const auto& entry : described)
        if (std::find(names.begin(), names.end(), entry.first) == names.end())
            names.push_back(entry.first);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return comNumber(a) < comNumber(b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<ListedPort> ports;
    for (const auto& name : names) {
        ListedPort port;
        port.comName = name;
        port.device = "\\\\.\\" + name;
        const auto it = described.find(name);
        port.description =
            it != described.end() && !it->second.empty() ? it->second : "serial port (no name from the device manager)";
        if (comNumber(name) > 255) // the port box, --port and the scan take COM1..COM255
            port.description += "; beyond COM255, which the loader cannot use";
        ports.push_back(std::move(port)); // holders: Windows keeps no list a user may read
    }
    return ports;
}

} // namespace quorvel
