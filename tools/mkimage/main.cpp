// quorvel-mkimage: writes a synthetic firmware image for tests and demos.
#include "SyntheticImage.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

const char* const Usage = "usage: quorvel-mkimage [options] OUTPUT.QVF\n"
                          "  --hardware N              the byte at 0x8001 (default 3)\n"
                          "  --database MAJ.MIN        the version at 0x7FFF0 (default 2.07)\n"
                          "  --size BYTES              file size (default 1 MB for hardware 3, else 2 MB)\n"
                          "  --program pattern|blank|half   fill of 0x8000..0x5FFFF (default pattern)\n"
                          "  --db pattern|blank|half        fill of 0x60000..end (default pattern)\n"
                          "  --seed N                  pattern seed (default 1)\n"
                          "  --header-only             end right after the database version (0x7FFF2 bytes)\n"
                          "  --truncate N              keep only the first N bytes\n";

// Reads a whole text as decimal, or as hexadecimal after 0x: "0x7FFF2" gives 524274. from_chars
// does not take the prefix itself, so it is skipped first, and a bare "0x" fails because nothing
// follows it. An unsigned target also refuses "-1". After a failure value may already hold the
// leading digits, so callers must look at the result first.
bool parseNumber(const std::string& text, uint64_t& value)
{
    int base = 10;
    size_t skip = 0;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        base = 16;
        skip = 2;
    }
    auto [end, ec] = std::from_chars(text.data() + skip, text.data() + text.size(), value, base);
    return text.size() > skip && ec == std::errc() && end == text.data() + text.size();
}

bool parseFill(const std::string& text, ImageFill& fill)
{
    if (text == "pattern")
        fill = ImageFill::Pattern;
    else if (text == "blank")
        fill = ImageFill::Blank;
    else if (text == "half")
        fill = ImageFill::Half;
    else
        return false;
    return true;
}

// Both halves are numbers, so "2.07" and "2.7" both give major 2, minor 7. wanted changes only
// once both have passed.
bool parseVersion(const std::string& text, ImageSpec& wanted)
{
    const auto point = text.find('.');
    uint64_t major = 0;
    uint64_t minor = 0;
    if (point == std::string::npos || !parseNumber(text.substr(0, point), major) ||
        !parseNumber(text.substr(point + 1), minor) || major > 255 || minor > 255)
        return false;
    wanted.databaseMajor = static_cast<uint8_t>(major);
    wanted.databaseMinor = static_cast<uint8_t>(minor);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    ImageSpec wanted;
    std::string output;
    uint64_t cutAt = 0;
    bool cut = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // The next argument is only looked at here. usedValue decides at the end of the turn
        // whether the loop steps over it.
        const bool hasValue = i + 1 < argc;
        const std::string value = hasValue ? argv[i + 1] : "";
        uint64_t number = 0;
        bool ok = true;
        bool usedValue = true;
        if (name == "--help" || name == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (name == "--hardware") {
            ok = hasValue && parseNumber(value, number) && number <= 255;
            // Stored even when the check failed; the test of ok below leaves before wanted is
            // used.
            wanted.hardware = static_cast<int>(number);
        } else if (name == "--database") {
            ok = hasValue && parseVersion(value, wanted);
        } else if (name == "--size") {
            // Zero is refused because a size of 0 in ImageSpec means the flash size for the
            // hardware. The upper limit is 256 MB.
            ok = hasValue && parseNumber(value, number) && number > 0 && number <= 0x10000000;
            wanted.size = number;
        } else if (name == "--program") {
            ok = hasValue && parseFill(value, wanted.program);
        } else if (name == "--db") {
            ok = hasValue && parseFill(value, wanted.database);
        } else if (name == "--seed") {
            ok = hasValue && parseNumber(value, wanted.seed);
        } else if (name == "--header-only") {
            // Shares cutAt with --truncate, so the later of the two on the command line wins.
            cut = true;
            cutAt = SyntheticImage::HeaderOnlySize;
            usedValue = false;
        } else if (name == "--truncate") {
            ok = hasValue && parseNumber(value, cutAt);
            cut = true;
        } else if (name.rfind("-", 0) != 0 && output.empty()) {
            output = name;
            usedValue = false;
        } else {
            std::fprintf(stderr, "quorvel-mkimage: unexpected '%s' (see --help)\n", name.c_str());
            return 2;
        }
        // Mistakes on the command line exit with 2, failures to write the file with 1.
        if (!ok) {
            std::fprintf(stderr, "quorvel-mkimage: bad or missing value for %s (see --help)\n", name.c_str());
            return 2;
        }
        if (usedValue)
            ++i;
    }
    if (output.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Done after the loop, so a cut replaces --size in whatever order they were given.
    if (cut)
        wanted.size = cutAt; // the same bytes as the full image, cut short
    // This can't go through writeSyntheticImage: a size of 0 would make fileSize choose the full
    // flash size, 0x100000 bytes for hardware 3.
    if (cut && cutAt == 0) {
        // An empty file: nothing to generate.
        std::FILE* file = std::fopen(output.c_str(), "wb");
        // The order matters: fclose runs only when the file did open.
        if (!file || std::fclose(file) != 0) {
            std::fprintf(stderr, "quorvel-mkimage: cannot write %s\n", output.c_str());
            return 1;
        }
        return 0;
    }
    std::string error;
    if (!writeSyntheticImage(output, wanted, &error)) {
        std::fprintf(stderr, "quorvel-mkimage: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
