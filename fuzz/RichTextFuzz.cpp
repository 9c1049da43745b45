// Feeds arbitrary bytes to the rich-text markup reader in every mode and writes what it read back.
// Checks what the GUI relies on: reading never fails, there is always a line, no unit separator
// reaches a text, line-break runs end their lines, countdowns never run below zero, and what the
// writer produces reads again under the same rules.
#include "FuzzCheck.h"
#include "gui/richtext/RichTextMarkup.h"

#include <cstdint>
#include <string>

using fuzz::check;

namespace {

void CheckRecord(const gui::RichText& text) {
    check(!text.lines.empty());
    for (size_t l = 0; l < text.lines.size(); ++l) {
        const gui::RichLine& line = text.lines[l];
        for (size_t i = 0; i < line.runs.size(); ++i) {
            const gui::RichRun& run = line.runs[i];
            check(run.text.find(gui::kRichUnitSeparator) == std::string::npos);
            if (run.kind == gui::RichRunKind::LineBreak)
                check(i + 1 == line.runs.size() && l + 1 < text.lines.size());
            if (run.kind == gui::RichRunKind::Time)
                check(run.timeValue >= 0.0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    gui::RichParseOptions options;
    options.lineBreaks = (mode & 1) != 0;
    options.separatedCodes = (mode & 2) != 0;
    options.ignoreAlphaMod = (mode & 4) != 0;
    const gui::RichText text = gui::ParseRichText(input, options);
    CheckRecord(text);
    for (const gui::RichLine& line : text.lines)
        for (const gui::RichRun& run : line.runs)
            (void)gui::CountdownText(run.timeValue, run.timeMode);

    gui::RichParseOptions plain;
    plain.separatedCodes = options.separatedCodes;
    const std::string written = gui::SerialiseRichText(text, options.separatedCodes);
    const gui::RichText again = gui::ParseRichText(written, plain);
    CheckRecord(again);
    return 0;
}
