/*
 * Lists the serial ports on standard output, as an aligned table or as one JSON object. RunPorts
 * takes the list once and hands it to one of two builders, which return the complete text before
 * anything is written. Both show the same findings about who else has a port open: the table puts
 * them into words through HoldersText, while the JSON gives the raw flags and the holders one by
 * one.
 */
#include "PortsCommand.h"
#include "JsonWriter.h"
#include "ShownText.h"

#include <algorithm>
#include <cstdio>

namespace {
// The min keeps the unsigned subtraction from wrapping: text longer than the width gets no padding
// and is not cut. Width is counted in bytes.
std::string Pad(const std::string& text, size_t width) { return text + std::string(width - std::min(width, text.size()), ' '); }

std::string HolderList(const std::vector<PortHolders::THolder>& holders)
{
    std::string text;
    for (const auto& h : holders)
        text += (text.empty() ? "" : ", ") + h.name + " (pid " + std::to_string(h.pid) + (h.locks ? ", locks it)" : ")");
    return text;
}
} // namespace

// Keeps "nobody has it open" apart from "nobody we could see". Only a complete scan without
// holders gives "not open elsewhere"; an incomplete one adds what stayed hidden.
std::string HoldersText(const PortHolders::TFindings& f)
{
    if (!f.looked)
#ifdef _WIN32
        return "use not known (Windows tells only the program that opens it)";
#else
        return "use not known (no device node to look for in /proc)";
#endif
    std::string unseen;
    if (!f.complete)
        unseen = f.lockedByAnyone && std::none_of(f.holders.begin(), f.holders.end(),
                                                  [](const PortHolders::THolder& h) { return h.locks; })
                     ? "locked by a process of another user"
                     : "other users' processes not visible";
    if (!f.holders.empty())
        return "open in " + HolderList(f.holders) + (unseen.empty() ? "" : "; " + unseen);
    return unseen.empty() ? "not open elsewhere" : "not open in your processes; " + unseen;
}

std::string PortsText(const std::vector<TSerialPort>& ports)
{
    if (ports.empty())
        return "No serial ports found.\n";
    // The widths need a pass of their own, because the first row can be padded only once the
    // longest entry is known. A missing COM name counts as 1, for the "-" shown in its place.
    size_t comWidth = 0, deviceWidth = 0;
    for (const auto& p : ports) {
        comWidth = std::max(comWidth, p.comName.empty() ? 1 : p.comName.size());
        deviceWidth = std::max(deviceWidth, p.device.size());
    }
    std::string text;
    for (const auto& p : ports) {
        std::string what = p.description;
        if (!p.byId.empty())
            what += ", " + p.byId;
        // A device names itself (a USB product string) and programs name themselves:
        // shown escaped, as any text from outside.
        text += ShownText(Pad(p.comName.empty() ? "-" : p.comName, comWidth) + "  " + Pad(p.device, deviceWidth) +
                          "  " + what + "; " + HoldersText(p.holders)) +
                "\n";
    }
    return text;
}

std::string PortsJson(const std::vector<TSerialPort>& ports)
{
    TJsonWriter json;
    json.BeginObject().String("command", "ports").Bool("ok", true).BeginArray("ports");
    for (const auto& p : ports) {
        json.BeginObject();
        // A missing name is written as null, not left out or given as an empty string, so scripts
        // find the same keys for each port. The same goes for by_id below.
        if (p.comName.empty())
            json.Null("name");
        else
            json.String("name", p.comName);
        json.String("device", p.device).String("description", p.description);
        if (p.byId.empty())
            json.Null("by_id");
        else
            json.String("by_id", p.byId);
        json.BeginObject("open_elsewhere")
            .Bool("looked", p.holders.looked)
            .Bool("complete", p.holders.complete)
            .Bool("locked", p.holders.lockedByAnyone);
        json.BeginArray("holders");
        for (const auto& h : p.holders.holders)
            json.BeginObject().Number("pid", int64_t{h.pid}).String("program", h.name).Bool("locks", h.locks).EndObject();
        // Closes, in this order, the holders array, open_elsewhere and the port's own object.
        json.EndArray().EndObject().EndObject();
    }
    json.EndArray().EndObject();
    return json.Text() + "\n";
}

// Finding no ports is not a failure: the status is 0 then too.
int RunPorts(bool json)
{
    const auto ports = ListSerialPorts();
    std::fputs((json ? PortsJson(ports) : PortsText(ports)).c_str(), stdout);
    return 0;
}
