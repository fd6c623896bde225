// The program of an uninstall command and the icon location (uninstall/command_line_parse).
#include "fuzz/fuzz_input.h"
#include "uninstall/command_line_parse.h"

using namespace pv;

namespace {
// A cut of the command is a piece of it, never something the command did not say.
bool PieceOf(const std::u16string& piece, const std::u16string& whole) {
    return piece.empty() || whole.find(piece) != std::u16string::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    const std::u16string program = cmdline::ProgramTextOfCommand(s);
    PV_FUZZ_CHECK(PieceOf(program, s));
    (void)cmdline::HasShortName(program);
    const std::u16string_view head = cmdline::BeforeFirstBlank(program);
    PV_FUZZ_CHECK(head.find(u' ') == std::u16string_view::npos && program.starts_with(head));
    const std::u16string cut = cmdline::CutAtProgramExtension(program);
    PV_FUZZ_CHECK(program.starts_with(cut));
    PV_FUZZ_CHECK(cmdline::CutAtProgramExtension(cut) == cut);
    const std::u16string icon = cmdline::IconTextOfCommand(s);
    PV_FUZZ_CHECK(PieceOf(icon, s));
    PV_FUZZ_CHECK(icon.starts_with(cmdline::CutAfterExeBeforeBlank(icon)));
    const cmdline::IconLocation loc = cmdline::SplitIconLocation(s);
    PV_FUZZ_CHECK(loc.file.size() <= s.size());
    return 0;
}
