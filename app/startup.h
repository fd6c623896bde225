// The main program's entry routine: environment, refusals, data folders, language, main window.
#pragma once
#include <string>
#include <vector>

#include "foundation/component.h"

namespace pv {

enum class RunKind { Normal, Save, SetupSwitch, DeepScan, Shortcut };

// Only the first argument selects the kind of run; it is compared upper-cased.
RunKind ClassifyCommandLine(const std::vector<std::wstring>& args);

// The "-SAVE" run: writes the German template of the given windows and of the messages.
void RunTranslationTemplate(const std::vector<TComponent*>& windows);

// Runs the whole program; returns when it ends.
int RunMainProgram(const std::vector<std::wstring>& args);

// The start-up refusals, fixed English texts.
extern const wchar_t* const kRefuseWindowsVersion;
extern const wchar_t* const kRefuseNotAdmin;
extern const wchar_t* const kRefuseRightsProbe;
extern const wchar_t* const kRefuseDataFolders;

}  // namespace pv
