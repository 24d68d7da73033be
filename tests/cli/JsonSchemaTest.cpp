// Every command's JSON read against the table of docs/cli-json.md, which is the
// schema scripts are promised: every key written is in the table for that command,
// with a type and (where the table lists them) a word it allows, and every key the
// table says is always there is there. Runs each command the ways it ends: done,
// refused, no HC, failed mid-update, usage errors.
#include "CliProcess.h"
#include "JsonRead.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {
struct Key {
    std::set<std::string> types;    // "string", "number", "boolean", "null", "object", "array"
    std::set<std::string> commands; // empty: all
    bool always = false;
    std::set<std::string> words; // the values allowed; empty: any
};

std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> out;
    std::stringstream in(row.substr(1));
    for (std::string cell; std::getline(in, cell, '|');)
        out.push_back(std::regex_replace(cell, std::regex("^ +| +$"), ""));
    return out;
}

std::set<std::string> listed(const std::string& cell)
{
    std::set<std::string> out;
    std::stringstream in(cell);
    for (std::string item; std::getline(in, item, ',');)
        out.insert(std::regex_replace(item, std::regex("^ +| +$"), ""));
    return out;
}

// The table's rows by key ("hc.hardware", "ports[].name").
std::map<std::string, Key> readSchema(std::string& error)
{
    std::map<std::string, Key> schema;
    std::ifstream doc(QUORVEL_SOURCE_DIR "/docs/cli-json.md");
    if (!doc)
        error = "docs/cli-json.md does not open";
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("| `", 0) != 0)
            continue;
        const std::vector<std::string> c = cells(line);
        if (c.size() < 5) {
            error = "a row of fewer than five cells: " + line;
            continue;
        }
        Key key;
        key.types = listed(c[1]);
        if (c[2] != "all")
            key.commands = listed(c[2]);
        key.always = c[3] == "always";
        // A cell that begins with a word in backquotes lists every value there is.
        if (c[4].rfind('`', 0) == 0) {
            const std::regex word("`([^`]+)`");
            for (auto it = std::sregex_iterator(c[4].begin(), c[4].end(), word); it != std::sregex_iterator(); ++it)
                key.words.insert((*it)[1]);
        }
        schema[c[0].substr(1, c[0].size() - 2)] = key;
    }
    return schema;
}

std::string typeOf(const nlohmann::json& v)
{
    if (v.is_string())
        return "string";
    if (v.is_number())
        return "number";
    if (v.is_boolean())
        return "boolean";
    if (v.is_null())
        return "null";
    if (v.is_object())
        return "object";
    return "array";
}

// The top-level keys the table says are always there, for `command`; a bench's own
// object (its hand controls' are in `results`) and a usage error have the first
// six only, and the bench's image facts.
void checkAlwaysThere(const nlohmann::json& json, const std::string& command, const std::map<std::string, Key>& schema,
                      bool usageError, const std::string& text)
{
    const bool bench = json.contains("results");
    for (const auto& [key, k] : schema) {
        const bool top = key.find_first_of(".[") == std::string::npos;
        bool applies = !usageError && !bench ? k.commands.empty() || k.commands.count(command) : k.commands.empty();
        if (bench)
            applies = applies || key == "results" || (key == "image" && command == "update");
        if (top && k.always && applies) {
            EXPECT_TRUE(json.contains(key)) << command << " lacks " << key << "\n" << text;
        }
    }
}

// Every key of `value` under `path`, checked against the schema for `command`.
void checkKeys(const nlohmann::json& value, const std::string& path, const std::string& command,
               const std::map<std::string, Key>& schema, const std::string& text)
{
    for (const auto& [name, member] : value.items()) {
        const std::string key = path.empty() ? name : path + "." + name;
        const auto found = schema.find(key);
        if (found == schema.end()) {
            ADD_FAILURE() << command << ": " << key << " is not in docs/cli-json.md\n" << text;
            continue;
        }
        const Key& k = found->second;
        EXPECT_TRUE(k.commands.empty() || k.commands.count(command)) << command << " writes " << key << "\n" << text;
        EXPECT_TRUE(k.types.count(typeOf(member))) << command << ": " << key << " is a " << typeOf(member) << "\n"
                                                   << text;
        if (!k.words.empty() && !member.is_null() && !member.is_structured()) {
            const std::string word = member.is_string() ? member.get<std::string>() : member.dump();
            EXPECT_TRUE(k.words.count(word)) << command << ": " << key << " = " << word << "\n" << text;
        }
        if (member.is_object())
            checkKeys(member, key, command, schema, text);
        // The bench's results: each the object the command writes for one hand control.
        if (key == "results" && member.is_array()) {
            for (const auto& element : member) {
                checkKeys(element, "", command, schema, text);
                checkAlwaysThere(element, command, schema, false, text);
            }
        } else if (member.is_array())
            for (const auto& element : member)
                if (element.is_object())
                    checkKeys(element, key + "[]", command, schema, text);
    }
}

// Ctrl-C once every simulator has taken an identify, for a run a signal stops in its
// link or right after it.
std::function<void(pid_t)> interruptAtIdentify(std::vector<const SimHC*> hcs)
{
    return [hcs](pid_t pid) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto asked = [](const SimHC* hc) {
            for (const SimEvent& event : hc->record())
                if (event.is("cmd", "I"))
                    return true;
            return false;
        };
        while (!std::all_of(hcs.begin(), hcs.end(), asked) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, SIGINT);
    };
}

// A HC that answers late and at 9600 baud only: asked again when the signal comes.
const std::vector<std::string> SlowAt9600 = {"--baud", "9600", "--reply-delay-ms", "300"};

class JsonSchema : public ::testing::Test {
protected:
    std::string imageFile(const ImageSpec& wanted, const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(writeSyntheticImage(folder / name, wanted, &error)) << error;
        return folder / name;
    }
    std::string link() const { return folder / "hc"; }
    TempFolder folder{"quorvel-schema"};
};

// The man page's JSON section names every key of the table (the last part of a
// nested one: "hardware" of "hc.hardware" is written "hc.hardware" or under "hc").
TEST(JsonSchemaManPage, NamesEveryKey)
{
    std::string error;
    const std::map<std::string, Key> schema = readSchema(error);
    ASSERT_TRUE(error.empty()) << error;
    std::ifstream page(QUORVEL_SOURCE_DIR "/packaging/linux/quorvel-cli.1");
    std::stringstream text;
    text << page.rdbuf();
    const std::string man = text.str();
    const size_t from = man.find(".SH JSON"), to = man.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string section = man.substr(from, to - from);
    for (const auto& [key, k] : schema) {
        const std::string last = std::regex_replace(key.substr(key.find_last_of('.') + 1), std::regex("\\[\\]"), "");
        EXPECT_NE(section.find(last), std::string::npos) << key;
    }
}

TEST_F(JsonSchema, EveryCommandsJsonIsTheDocumentedSchema)
{
    std::string error;
    const std::map<std::string, Key> schema = readSchema(error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(schema.size(), 6u);

    const std::string good = imageFile({}, "good.QVF"), hw4 = imageFile({.hardware = 4}, "hw4.QVF"),
                      cut = imageFile({.size = 1000}, "cut.QVF"),
                      wrongSize = imageFile({.size = 0x100000 - 1}, "size.QVF");
    const std::string none = folder / "none.QVF", noPort = folder / "ttyUSB9";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> faults; // the simulator's, for this run
        int exit;
        bool interrupted = false; // Ctrl-C once the HC has taken an identify
    } runs[] = {
        {{"version", "-p", link()}, {}, 0},
        {{"version", "-p", noPort}, {}, 1},
        {{"version", "-p", "/dev/null"}, {}, 1}, // opens, and is no serial port
        {{"version", "-p", link()}, SlowAt9600, 130, true},
        {{"check", good, "-p", link()}, {}, 0},
        {{"check", hw4, "-p", link()}, {}, 3},
        {{"check", wrongSize, "-p", link()}, {}, 3},
        {{"check", cut, "-p", link()}, {}, 3},
        {{"check", none, "-p", link()}, {}, 3},
        {{"check", good, "-p", noPort}, {}, 1},
        {{"update", good, "-p", link()}, {}, 0},
        {{"update", good, "-p", link(), "--no-enforce-db"}, {}, 0},
        {{"update", good, "-p", link()}, {"--fault", "none@E2"}, 1},
        {{"update", good, "-p", link()}, {"--fault", "none@P30"}, 1},
        {{"update", good, "-p", link()}, {"--reply-delay-ms", "300"}, 130, true}, // stopped before writing
        {{"update", hw4, "-p", link()}, {}, 3},
        {{"update", cut, "-p", link()}, {}, 3},
        {{"update", none, "-p", link()}, {}, 3},
        {{"update", good, "-p", noPort}, {}, 1},
        {{"info", good}, {}, 0},
        {{"info", wrongSize}, {}, 3},
        {{"info", none}, {}, 3},
        {{"ports"}, {}, 0},
        {{"update"}, {}, 2},
        {{"frobnicate"}, {}, 2},
        {{"version", "--port"}, {}, 2},
        {{"info", good, "-p", link()}, {}, 2},
    };
    for (const auto& run : runs) {
        SimHC hc;
        ASSERT_TRUE(hc.start(link(), run.faults));
        std::vector<std::string> args = run.args;
        args.push_back("--json");
        CliRunOptions options;
        if (run.interrupted)
            options.whileRunning = interruptAtIdentify({&hc});
        const CliRun ran = runCli(QUORVEL_CLI_PATH, args, folder.path(), options);
        const std::string what = args[0] + " (exit " + std::to_string(run.exit) + ")";
        EXPECT_EQ(ran.status, run.exit) << what << "\n" << ran.err;
        JsonFields strict;
        ASSERT_TRUE(readJson(ran.out, strict, error)) << what << ": " << error << "\n" << ran.out;
        const nlohmann::json json = nlohmann::json::parse(ran.out);
        const std::string command = json["command"].is_string() ? json["command"].get<std::string>() : "";
        if (run.exit != 2) {
            EXPECT_EQ(command, args[0]);
        }
        EXPECT_EQ(json["exit"], run.exit) << ran.out;
        EXPECT_EQ(json["ok"], run.exit == 0) << ran.out;
        checkKeys(json, "", command, schema, what + "\n" + ran.out);
        // A usage error has the keys of every command, and only those.
        checkAlwaysThere(json, command, schema, run.exit == 2, what + "\n" + ran.out);
        if (run.exit == 2) {
            EXPECT_EQ(json.size(), 6u) << ran.out;
        }
    }
}
// The bench (--all) through a /dev of the tool's own: two simulated hand controls at
// ttyUSB0 and ttyUSB1, a file that is no serial port at ttyUSB2.
TEST_F(JsonSchema, TheBenchsJsonIsTheDocumentedSchema)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    std::string error;
    const std::map<std::string, Key> schema = readSchema(error);
    ASSERT_TRUE(error.empty()) << error;
    const std::string good = imageFile({}, "good.QVF"), hw4 = imageFile({.hardware = 4}, "hw4.QVF");
    const std::string dev = folder / "dev";
    std::filesystem::create_directories(dev);
    std::ofstream(dev + "/ttyUSB2") << "no serial port";
    const struct {
        std::vector<std::string> args;
        int hcs;
        std::vector<std::string> faultOnFirst;
        int exit;
        size_t results;
        bool interrupted = false; // the second HC slow, Ctrl-C in the scan once both took an identify
    } runs[] = {
        {{"update", good, "--all"}, 2, {}, 0, 2}, {{"update", good, "--all"}, 2, {"--fault", "none@P30"}, 1, 2},
        {{"update", hw4, "--all"}, 2, {}, 3, 2}, // refused by each HC's hardware
        {{"update", good, "--all"}, 0, {}, 1, 0}, {{"update", good, "--all"}, 2, {}, 130, 1, true},
        {{"version", "--all"}, 2, {}, 0, 2},      {{"version", "--all"}, 0, {}, 1, 0},
    };
    for (const auto& run : runs) {
        std::vector<std::unique_ptr<SimHC>> hcs;
        for (int i = 0; i < run.hcs; ++i) {
            hcs.push_back(std::make_unique<SimHC>());
            const std::vector<std::string> options = i == 0            ? run.faultOnFirst
                                                     : run.interrupted ? SlowAt9600
                                                                       : std::vector<std::string>{};
            ASSERT_TRUE(hcs.back()->start(dev + "/ttyUSB" + std::to_string(i), options));
        }
        std::vector<std::string> args = run.args;
        args.push_back("--json");
        CliRunOptions options{.devFolder = dev};
        if (run.interrupted)
            options.whileRunning = interruptAtIdentify({hcs[0].get(), hcs[1].get()});
        const CliRun ran = runCli(QUORVEL_CLI_PATH, args, folder.path(), options);
        const std::string what = args[0] + " --all (exit " + std::to_string(run.exit) + ")";
        EXPECT_EQ(ran.status, run.exit) << what << "\n" << ran.err;
        JsonFields strict;
        ASSERT_TRUE(readJson(ran.out, strict, error)) << what << ": " << error << "\n" << ran.out;
        const nlohmann::json json = nlohmann::json::parse(ran.out);
        EXPECT_EQ(json["command"], args[0]) << ran.out;
        EXPECT_EQ(json["exit"], run.exit) << ran.out;
        ASSERT_TRUE(json["results"].is_array()) << ran.out;
        EXPECT_EQ(json["results"].size(), run.results) << ran.out;
        int failed = 0;
        for (const auto& result : json["results"]) {
            failed += result["ok"] == false;
            if (result["ok"] == false && run.exit == 1) {
                EXPECT_EQ(result["failed_phase"], "program") << ran.out;
            }
            EXPECT_EQ(result["command"], args[0]) << ran.out;
        }
        // The bench's detail names each port that failed, and only those.
        if (run.exit == 1 && run.results > 0) {
            EXPECT_EQ(failed, 1) << ran.out;
            EXPECT_NE(json["detail"].get<std::string>().find(json["results"][0]["port"].get<std::string>()),
                      std::string::npos)
                << ran.out;
        }
        checkKeys(json, "", args[0], schema, what + "\n" + ran.out);
        checkAlwaysThere(json, args[0], schema, false, what + "\n" + ran.out);
    }
}

// The station (--all --watch) through a /dev of the tool's own: two hand controls, the
// second faulted mid-update, then Ctrl-C once both have ended. Each line is one
// hand control's result in the schema of update, written as it ended.
TEST_F(JsonSchema, TheStationsLinesAreEachTheDocumentedObject)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    std::string error;
    const std::map<std::string, Key> schema = readSchema(error);
    ASSERT_TRUE(error.empty()) << error;
    const std::string dev = folder / "dev";
    std::filesystem::create_directories(dev);
    SimHC hcs[2];
    ASSERT_TRUE(hcs[0].start(dev + "/ttyUSB0"));
    ASSERT_TRUE(hcs[1].start(dev + "/ttyUSB1", {"--fault", "none@P30"}));
    const std::string out = folder / "cli-stdout";
    const auto bothEnded = [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto lines = [&] {
            std::ifstream file(out);
            return std::count(std::istreambuf_iterator<char>(file), {}, '\n');
        };
        while (lines() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGINT);
    };
    const CliRun ran = runCli(QUORVEL_CLI_PATH, {"update", imageFile({}, "good.QVF"), "--all", "--watch", "--json"},
                              folder.path(), {.whileRunning = bothEnded, .devFolder = dev});
    EXPECT_EQ(ran.status, 1) << ran.err;
    std::istringstream lines(ran.out);
    std::map<std::string, bool> okByPort;
    for (std::string line; std::getline(lines, line);) {
        JsonFields strict;
        ASSERT_TRUE(readJson(line, strict, error)) << error << "\n" << line;
        const nlohmann::json json = nlohmann::json::parse(line);
        EXPECT_EQ(json["command"], "update") << line;
        okByPort[json["port"].get<std::string>()] = json["ok"].get<bool>();
        checkKeys(json, "", "update", schema, line);
        checkAlwaysThere(json, "update", schema, false, line);
    }
    EXPECT_EQ(okByPort, (std::map<std::string, bool>{{"COM1", true}, {"COM2", false}})) << ran.out;
}
} // namespace
