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

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {
struct Key {
    std::set<std::string> types;    // "string", "number", "boolean", "null", "object", "array"
    std::set<std::string> commands; // empty: all
    bool always = false;
    std::set<std::string> words;    // the values allowed; empty: any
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
    if (v.is_string()) return "string";
    if (v.is_number()) return "number";
    if (v.is_boolean()) return "boolean";
    if (v.is_null()) return "null";
    if (v.is_object()) return "object";
    return "array";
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
        EXPECT_TRUE(k.types.count(typeOf(member))) << command << ": " << key << " is a " << typeOf(member) << "\n" << text;
        if (!k.words.empty() && !member.is_null() && !member.is_structured()) {
            const std::string word = member.is_string() ? member.get<std::string>() : member.dump();
            EXPECT_TRUE(k.words.count(word)) << command << ": " << key << " = " << word << "\n" << text;
        }
        if (member.is_object())
            checkKeys(member, key, command, schema, text);
        if (member.is_array())
            for (const auto& element : member)
                if (element.is_object())
                    checkKeys(element, key + "[]", command, schema, text);
    }
}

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
    std::ifstream page(QUORVEL_SOURCE_DIR "/packaging/linux/quorvel-cli.1.in");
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
                      cut = imageFile({.size = 1000}, "cut.QVF"), wrongSize = imageFile({.size = 0x100000 - 1}, "size.QVF");
    const std::string none = folder / "none.QVF", noPort = folder / "ttyUSB9";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> faults; // the simulator's, for this run
        int exit;
    } runs[] = {
        {{"version", "-p", link()}, {}, 0},
        {{"version", "-p", noPort}, {}, 1},
        {{"version", "-p", "/dev/null"}, {}, 1}, // opens, and is no serial port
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
        const CliRun ran = runCli(QUORVEL_CLI_PATH, args, folder.path());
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
        for (const auto& [key, k] : schema) {
            const bool top = key.find_first_of(".[") == std::string::npos;
            const bool applies = run.exit != 2 ? k.commands.empty() || k.commands.count(command) : k.commands.empty();
            if (top && k.always && applies) {
                EXPECT_TRUE(json.contains(key)) << what << " lacks " << key << "\n" << ran.out;
            }
        }
        if (run.exit == 2) {
            EXPECT_EQ(json.size(), 6u) << ran.out;
        }
    }
}
} // namespace
