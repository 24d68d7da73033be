/*
 * Builds the listing of serial ports as aligned text or as one JSON object, then prints it. The
 * text form turns what is known about a port's use into words through holdersText, while the JSON
 * form gives the same findings as separate flags. Both builders only return strings; runPorts
 * alone collects the ports and writes.
 */
#include "inspect/PortsCommand.h"
#include "report/JsonResult.h"
#include "report/JsonWriter.h"
#include "report/ShownText.h"

#include <algorithm>
#include <cstdio>

using namespace quorvel;

namespace {
// A text already as wide as the column comes back uncut. The min keeps the unsigned subtraction
// from wrapping: 6 characters in a width of 4 add 0 spaces, not a huge count.
std::string pad(const std::string& text, size_t width)
{
    return text + std::string(width - std::min(width, text.size()), ' ');
}

std::string holderList(const std::vector<PortHolders::HolderProcess>& holders)
{
    std::string text;
    for (const auto& h : holders)
        text +=
            (text.empty() ? "" : ", ") + h.name + " (pid " + std::to_string(h.pid) + (h.locks ? ", locks it)" : ")");
    return text;
}
} // namespace

std::string holdersText(const PortHolders::Findings& f)
{
    // Tested first, because an empty holder list says nothing about a port for which no look took
    // place.
    if (!f.looked)
#ifdef _WIN32
        return "use not known (Windows tells only the program that opens it)";
#else
        return "use not known (no device node to look for in /proc)";
#endif
    // Stays empty when the look was complete. When it was not, a lock that none of the listed
    // holders has must belong to a process that could not be seen, which says more than the
    // general remark.
    std::string unseen;
    if (!f.complete)
        unseen = f.lockedByAnyone && std::none_of(f.holders.begin(), f.holders.end(),
                                                  [](const PortHolders::HolderProcess& h) { return h.locks; })
                     ? "locked by a process of another user"
                     : "other users' processes not visible";
    if (!f.holders.empty())
        return "open in " + holderList(f.holders) + (unseen.empty() ? "" : "; " + unseen);
    // Only a complete look that found nobody may say "not open elsewhere"; a partial one speaks
    // for the user's own processes alone.
    return unseen.empty() ? "not open elsewhere" : "not open in your processes; " + unseen;
}

std::string portsText(const std::vector<ListedPort>& ports)
{
    if (ports.empty())
        return "No serial ports found.\n";
    // A first pass finds the widest entry of both columns, since no row can be padded before all
    // are known. A missing COM name counts as 1, the width of the "-" shown for it.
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
        text += shownText(pad(p.comName.empty() ? "-" : p.comName, comWidth) + "  " + pad(p.device, deviceWidth) +
                          "  " + what + "; " + holdersText(p.holders)) +
                "\n";
    }
    return text;
}

std::string portsJson(const std::vector<ListedPort>& ports)
{
    JsonWriter json;
    beginJsonResult(json, "ports", 0, {}, {});
    json.beginArray("ports");
    for (const auto& p : ports) {
        json.beginObject();
        // A missing name is null, not the "-" of the text form, so a script need not know that
        // placeholder.
        if (p.comName.empty())
            json.null("name");
        else
            json.string("name", p.comName);
        json.string("device", p.device).string("description", p.description);
        if (p.byId.empty())
            json.null("by_id");
        else
            json.string("by_id", p.byId);
        json.beginObject("open_elsewhere")
            .boolean("looked", p.holders.looked)
            .boolean("complete", p.holders.complete)
            .boolean("locked", p.holders.lockedByAnyone);
        json.beginArray("holders");
        for (const auto& h : p.holders.holders)
            json.beginObject()
                .number("pid", int64_t{h.pid})
                .string("program", h.name)
                .boolean("locks", h.locks)
                .endObject();
        // Closes, from the inside out, the holders array, the open_elsewhere object and the port's
        // own object; the order must mirror the begin calls above.
        json.endArray().endObject().endObject();
    }
    json.endArray().endObject();
    return json.text() + "\n";
}

int runPorts(bool json)
{
    const auto ports = listSerialPorts();
    std::fputs((json ? portsJson(ports) : portsText(ports)).c_str(), stdout);
    return 0;
}
