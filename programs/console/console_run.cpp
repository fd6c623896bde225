/*
 * Runs the console commands: the arguments are parsed, the verb picks one Run function, and that
 * function reads its data fresh (the uninstall inventory, the uninstall records or the backup
 * sets), resolves its targets, calls the uninstall or backup layer and turns the result into the
 * rows and reports that console_output formats. Messages go to stderr through ConsoleIo.err and
 * the output to stdout through ConsoleIo.out, and every Run function returns one of the kExit
 * codes. Commands that change the system pass RequireElevation first, which asks io.isElevated;
 * ProcessIsElevated is a check of that kind. A command stopped before its work writes the error
 * object on stdout when --json was given.
 */
#include "programs/console/console_run.h"

#include <algorithm>
#include <optional>

#include "backup/backup_sets.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "programs/console/console_args.h"
#include "programs/console/console_output.h"
#include "uninstall/inventory.h"
#include "uninstall/leftover_reason.h"
#include "uninstall/uninstall_flow.h"
#include "uninstall/uninstall_records.h"

namespace pv::console {

namespace {

std::string Utf8(const std::wstring& s) { return ToUtf8(s); }

// The last part of a path, and the same without its extension.
std::wstring NameOfPath(const std::wstring& path) {
    // Splits at the last backslash or slash, so "C:\sets\b12.ini" gives "b12.ini"; a path with
    // neither comes back whole.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
std::wstring WithoutExtension(const std::wstring& name) {
    // A dot at position 0 is not taken as an extension, so ".ini" stays ".ini" instead of becoming
    // empty; "b12.ini" gives "b12". Callers pass the result of NameOfPath, so a dot in a folder
    // name is never found here.
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

// Every line written here starts with "purvane: " and ends with a newline, and it goes to stderr
// so that stdout keeps only the command's output.
void Message(const ConsoleIo& io, const std::wstring& text) { io.err("purvane: " + Utf8(text) + "\n"); }

// These words fill the command field of the error JSON. Help, and any value not listed, falls
// through to "help".
const wchar_t* CommandWord(Verb v) {
    switch (v) {
        case Verb::List: return L"list";
        case Verb::Uninstall: return L"uninstall";
        case Verb::Leftovers: return L"leftovers";
        case Verb::BackupsList: return L"backups list";
        case Verb::BackupsRestore: return L"backups restore";
        case Verb::Help: break;
    }
    return L"help";
}

// Ends a command before its work: the message on stderr, and with --json the error object.
int Stop(const ConsoleIo& io, const Command& cmd, int code, const std::wstring& text) {
    Message(io, text);
    // The stderr message is written in every format, but the error object goes to stdout only with
    // --json. Returning the code lets callers write "return Stop(...)".
    if (cmd.format == Format::Json) io.out(ErrorJson(ToU16(CommandWord(cmd.verb)), code, ToU16(text)));
    return code;
}

bool RequireElevation(const ConsoleIo& io, const Command& cmd, int& code) {
    std::wstring why;
    // An empty isElevated counts as not elevated. The checker may fill why, and that reason is
    // appended after a colon to the refusal text.
    if (io.isElevated && io.isElevated(why)) return true;
    code = Stop(io, cmd, kExitRefused,
                std::wstring(L"\"") + CommandWord(cmd.verb) +
                    L"\" changes the system and needs to run elevated (as an administrator)" +
                    (why.empty() ? L"" : L": " + why));
    return false;
}

// ---- the inventory -------------------------------------------------------------------------

struct Inventory {
    // The manager keeps pointers to both trees. Members are built in declaration order, so the
    // trees exist before the manager takes their addresses, and an Inventory must not be copied or
    // moved.
    TUninstallTree normal, updates;
    TUninstallManager manager{&normal, &updates};
};

void ReadInventory(Inventory& inv, bool all) {
    // The flags must be set before Read, which is the call that fills both trees.
    inv.manager.FLAG_FIND_SYSTEMCOMPONENTS_OTHER = all;
    inv.manager.FLAG_FIND_SYSTEMCOMPONENTS_MS = all;
    inv.manager.FLAG_DO_NOT_USE_DB = true;  // no ratings in the output
    inv.manager.Read();
}

ProgramRow RowOf(const TTreeData_Uninstall& d) {
    ProgramRow r;
    // Any root other than HKEY_LOCAL_MACHINE counts as the user's own entry, and that choice is
    // part of the id.
    r.perUser = d.root != HKEY_LOCAL_MACHINE;
    r.view32 = IsFrom32BitView(d);
    r.id = ProgramId(r.perUser, r.view32, ToU16(d.Key));
    r.name = ToU16(d.DisplayName);
    r.version = ToU16(d.Version);
    r.publisher = ToU16(d.Publisher);
    r.installLocation = ToU16(d.InstallLocation);
    r.uninstallCommand = ToU16(d.Command);
    r.sizeKB = LoadSizeKB(d);
    r.installDate = d.InstallDate;
    r.update = d.IsUpdate;
    r.systemComponent = d.IsSystemComponent;
    r.broken = d.defekt;
    r.protocolFile = ToU16(d.Protokollfile);
    return r;
}

// The pointers point into the trees, so they are valid only while inv lives and is not read again.
// Normal entries come first, then updates when asked.
std::vector<const TTreeData_Uninstall*> Entries(const Inventory& inv, bool withUpdates) {
    std::vector<const TTreeData_Uninstall*> all;
    for (size_t i = 0; i < inv.normal.Count(); ++i) all.push_back(&inv.normal.At(i).data);
    if (withUpdates)
        for (size_t i = 0; i < inv.updates.Count(); ++i) all.push_back(&inv.updates.At(i).data);
    return all;
}

int RunList(const Command& cmd, const ConsoleIo& io) {
    Inventory inv;
    ReadInventory(inv, cmd.all);
    // By name ignoring case, then by id: the same order on every run.
    std::vector<std::pair<std::wstring, ProgramRow>> keyed;
    // Without --all the updates tree is skipped. The sort key is the upper-cased name, so "zip"
    // and "Zip" both get "ZIP" and their order then falls to the id, which is compared code unit
    // by code unit.
    for (const TTreeData_Uninstall* d : Entries(inv, cmd.all)) keyed.emplace_back(Upper(d->DisplayName), RowOf(*d));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
    });
    std::vector<ProgramRow> rows;
    rows.reserve(keyed.size());
    for (auto& k : keyed) rows.push_back(std::move(k.second));
    // Any format other than JSON or CSV gets the text form.
    io.out(cmd.format == Format::Json ? ListJson(rows) : cmd.format == Format::Csv ? ListCsv(rows) : ListText(rows));
    return kExitDone;
}

// ---- uninstall -----------------------------------------------------------------------------

LeftoverClass ClassOf(LeftoverChoice c) {
    // A value outside the four choices maps to Preview, which according to the help removes
    // nothing.
    switch (c) {
        case LeftoverChoice::None: return LeftoverClass::None;
        case LeftoverChoice::Preview: return LeftoverClass::Preview;
        case LeftoverChoice::HighConfidence: return LeftoverClass::HighConfidence;
        case LeftoverChoice::All: return LeftoverClass::All;
    }
    return LeftoverClass::Preview;
}

std::u16string ConfidenceWord(leftover::Reason reason) {
    // A confidence outside the three listed is reported as "low".
    switch (leftover::ConfidenceOf(reason)) {
        case leftover::Confidence::High: return u"high";
        case leftover::Confidence::Medium: return u"medium";
        case leftover::Confidence::Low: return u"low";
    }
    return u"low";
}

LeftoverReport ReportOf(const std::vector<TTreeData_Reste>& findings, LeftoverChoice mode, bool searched,
                        const TResteDeleteResult& removal) {
    LeftoverReport l;
    l.mode = std::u16string(LeftoverChoiceWord(mode));
    l.searched = searched;
    for (const auto& n : findings) {
        // Nodes whose type comes after resteRegValue in the enumeration are left out of the report
        // entirely.
        if (n.Typ > resteRegValue) continue;
        FindingRow f;
        f.kind = std::u16string(leftover::KindWord(n.Typ));
        f.path = ToU16(n.Path);
        f.reason = std::u16string(leftover::ReasonWord(n.Reason));
        f.confidence = ConfidenceWord(n.Reason);
        f.preselected = leftover::IsPreselected(n.Reason);
        f.outcome = std::u16string(leftover::OutcomeWord(n.Outcome));
        // removed counts the findings whose outcome WentAway, while failed comes from the removal
        // result's Failed list. The two counts therefore come from different sources.
        if (leftover::WentAway(n.Outcome)) ++l.removed;
        l.findings.push_back(std::move(f));
    }
    l.failed = static_cast<uint32_t>(removal.Failed.size());
    return l;
}

// The program a target names: its id, else its exact name (ignoring case). Several programs of
// that name: none is chosen, their ids are listed.
const TTreeData_Uninstall* FindProgram(const Inventory& inv, const std::wstring& target, std::wstring& ambiguous) {
    // The lookup includes updates, whatever list shows.
    const auto all = Entries(inv, true);
    // A match by id wins over a match by name, and SameId ignores case. A RowOf is built for each
    // entry only to get its id.
    for (const TTreeData_Uninstall* d : all)
        if (SameId(RowOf(*d).id, ToU16(target))) return d;
    std::vector<const TTreeData_Uninstall*> named;
    for (const TTreeData_Uninstall* d : all)
        if (EqualsI(d->DisplayName, target)) named.push_back(d);
    // One name match is the answer. None leaves ambiguous empty, which the caller reads as not
    // found. Two or more fill ambiguous, e.g. "machine/A, user/B", and return nullptr. ambiguous
    // is appended to, so the caller passes it empty.
    if (named.size() == 1) return named[0];
    for (const TTreeData_Uninstall* d : named) ambiguous += (ambiguous.empty() ? L"" : L", ") + FromU16(RowOf(*d).id);
    return nullptr;
}

std::u16string OutcomeWordOf(const UnattendedResult& r) {
    // A timeout reports "timed-out" only when the run did not succeed; a run that timed out but
    // succeeded keeps its own outcome word.
    if (r.TimedOut && !r.Item.Success) return u"timed-out";
    switch (r.Item.Outcome) {
        case TUninstallOutcome::Done: return u"done";
        case TUninstallOutcome::NotDone: return u"not-done";
        case TUninstallOutcome::StartFailed: return u"start-failed";
        case TUninstallOutcome::EntryRemoved: return u"entry-removed";
        case TUninstallOutcome::EntryKept: return u"entry-kept";
    }
    return u"not-done";
}

int RunUninstall(const Command& cmd, const ConsoleIo& io) {
    int code = 0;
    if (!RequireElevation(io, cmd, code)) return code;
    // Only the first target is used.
    const std::wstring target = FromU16(cmd.targets[0]);
    Inventory inv;
    // The read always includes system components, so a program that list hides without --all can
    // still be uninstalled by its id or name.
    ReadInventory(inv, true);
    std::wstring ambiguous;
    const TTreeData_Uninstall* found = FindProgram(inv, target, ambiguous);
    if (!found) {
        if (!ambiguous.empty())
            return Stop(io, cmd, kExitFailed,
                        L"more than one program is called \"" + target + L"\"; name one by its id: " + ambiguous);
        return Stop(io, cmd, kExitNotFound,
                    L"no installed program has the id or the name \"" + target + L"\" (purvane list shows them)");
    }
    // A copy, so swapping in the quiet command does not touch the inventory entry. The report
    // below is built from *found and therefore shows the registry's normal command; the command
    // really run is in commandRun.
    TTreeData_Uninstall program = *found;
    // A quiet run takes the entry's own quiet command where it names one.
    if (cmd.quiet) {
        const std::wstring quietCommand = Trim(RegReadString(program.root, program.Key, L"QuietUninstallString"));
        if (!quietCommand.empty()) program.Command = quietCommand;
    }
    UnattendedUninstall how;
    how.Quiet = cmd.quiet;
    how.Leftovers = ClassOf(cmd.leftovers);
    // An explicit --timeout wins, then the quiet default (the help gives 600 s, i.e. 600000 ms),
    // then 0 for a run that is not quiet.
    const uint32_t seconds = cmd.timeoutSeconds.value_or(cmd.quiet ? kDefaultQuietTimeoutSeconds : 0);
    how.TimeoutMs = seconds * 1000;
    const UnattendedResult r = RunUnattendedUninstall(program, how);

    UninstallReport rep;
    rep.program = RowOf(*found);
    rep.outcome = OutcomeWordOf(r);
    rep.commandRun = ToU16(r.Item.CommandRun);
    rep.startError = r.Item.StartError;
    rep.processesEnded = r.Item.ProcessesEnded;
    rep.stillRunning = ToU16(r.Item.StillRunning);
    rep.protocolUndone = r.Item.ProtocolUndone;
    // Any file left for deletion at reboot counts as needing a restart.
    rep.restartNeeded = r.Summary.FilesDeleteOnReboot > 0;
    rep.recordFile = ToU16(r.RecordFile);
    rep.leftovers = ReportOf(r.Findings, cmd.leftovers, r.Searched, r.Removal);
    const TUninstallTotals& t = r.Summary.Totals;
    rep.totals = {t.FilesDeleted, t.BytesDeleted, t.RegKeysDeleted, t.RegValuesDeleted, t.OtherActions,
                  t.DeepScanObjectsDeleted};

    std::wstring text;
    const std::wstring name = L"\"" + program.DisplayName + L"\"";
    if (r.Item.Success) {
        text = name + L" was uninstalled";
        code = kExitDone;
        // Failed leftovers take priority over a pending restart: a run with both ends with
        // kExitFailed. With 2 failures the text reads ", but 2 chosen leftover(s) could not be
        // removed".
        if (rep.leftovers.failed > 0) {
            text += L", but " + std::to_wstring(rep.leftovers.failed) + L" chosen leftover(s) could not be removed";
            code = kExitFailed;
        } else if (rep.restartNeeded) {
            text += L"; files in use go at the next restart";
            code = kExitRestartNeeded;
        }
        // This note changes only the message, never the exit code.
        if (r.Item.ForeignProtocol && r.Item.UndoDeclined)
            text += L" (its install protocol was written by another account and was not undone)";
    } else if (r.Item.Outcome == TUninstallOutcome::StartFailed) {
        // The system error text may hold a "%1" placeholder, which is replaced by the program
        // token taken from the command line. A StartError of 0 gives "unknown error".
        const std::wstring program_ = Split_ProgramToken(r.Item.CommandRun);
        text = L"the uninstaller of " + name + L" could not be started: " +
               (r.Item.StartError ? ReplaceAll(Trim(ErrorText(r.Item.StartError)), L"%1", program_) : L"unknown error") +
               L" (" + r.Item.CommandRun + L")";
        code = kExitFailed;
    } else if (r.Item.Outcome == TUninstallOutcome::EntryKept) {
        text = L"the broken entry of " + name + L" was kept: no backup of it could be made";
        code = kExitRefused;
    } else if (r.TimedOut && r.Item.StillInstalled) {
        text = L"the uninstaller of " + name + L" did not finish within " + std::to_wstring(seconds) +
               L" s; it is probably waiting for input that a quiet run cannot give. Nothing else was done" +
               (r.Item.StillRunning.empty() ? L"" : L"; still running: " + r.Item.StillRunning);
        code = kExitFailed;
    } else if (r.TimedOut) {
        // Its entry went, but it did not end: it waits, e.g. for its last page to be closed.
        text = L"the uninstaller of " + name + L" removed the program's entry but did not end within " +
               std::to_wstring(seconds) + L" s; it is probably waiting for input that a quiet run cannot give" +
               (r.Item.StillRunning.empty() ? L"" : L" (still running: " + r.Item.StillRunning + L")") +
               (r.Searched ? L". Its leftovers were searched as asked" : L"");
        code = kExitFailed;
    } else {
        text = L"the uninstaller of " + name + L" ended, but the program is still installed" +
               (r.Item.StillRunning.empty() ? L"" : L" (still running: " + r.Item.StillRunning + L")");
        code = kExitFailed;
    }
    rep.exitCode = code;
    rep.message = ToU16(text);
    // With --json a successful run writes nothing to stderr, because its message is inside the
    // JSON. Any other exit code, or text output, also writes the message to stderr.
    if (code != kExitDone || cmd.format != Format::Json) Message(io, text);
    io.out(cmd.format == Format::Json ? UninstallJson(rep) : UninstallText(rep));
    return code;
}

// ---- leftovers of programs removed earlier ---------------------------------------------------

int RunLeftovers(const Command& cmd, const ConsoleIo& io) {
    int code = 0;
    // Only high-confidence and all remove anything, so only they need elevation; none and preview
    // just search.
    const bool removes = cmd.leftovers == LeftoverChoice::HighConfidence || cmd.leftovers == LeftoverChoice::All;
    if (removes && !RequireElevation(io, cmd, code)) return code;
    TUninstalledTree list;
    TUninstalledManager records(&list);
    // The records are read first, then the protocolled installs are added, so one list holds both
    // kinds.
    records.Read();
    records.Add_ProtcolledInstalls();
    std::vector<LeftoverTargetReport> results;
    int overall = kExitDone;
    for (const auto& t16 : cmd.targets) {
        const std::wstring target = FromU16(t16);
        LeftoverTargetReport rep;
        rep.target = t16;
        rep.leftovers.mode = std::u16string(LeftoverChoiceWord(cmd.leftovers));
        const TTreeData_Uninstalled* hit = nullptr;
        // The first pass matches the record file (or the protocol file when there is no record) by
        // full path or file name, ignoring case, e.g. "x.ini" finds "C:\records\x.ini". The second
        // pass then tries names, so a file match always beats a name match.
        for (size_t i = 0; i < list.Count() && !hit; ++i) {
            const TTreeData_Uninstalled& d = list.At(i).data;
            const std::wstring file = !d.RecordFile.empty() ? d.RecordFile : d.ProtocolFile;
            if (EqualsI(file, target) || EqualsI(NameOfPath(file), target)) hit = &d;
        }
        for (size_t i = 0; i < list.Count() && !hit; ++i)
            if (EqualsI(list.At(i).data.Name, target)) hit = &list.At(i).data;
        if (!hit) {
            rep.exitCode = kExitNotFound;
            rep.message = ToU16(L"no record or removed program is called \"" + target + L"\"");
        } else {
            rep.found = true;
            rep.name = ToU16(hit->Name);
            rep.installLocation = ToU16(hit->InstallLocation);
            rep.recordFile = ToU16(hit->RecordFile);
            TUninstallReste reste;
            // The search itself removes nothing. It is refused when the folder belongs to a
            // program that is still installed.
            ResteSucheOnly(reste, hit->Name, hit->InstallLocation, hit->ProtocolFile);
            if (reste.Refused) {
                rep.refusedFolder = ToU16(reste.Refused->folder);
                rep.refusedProgram = ToU16(reste.Refused->program);
                rep.exitCode = kExitRefused;
                rep.message = ToU16(L"not searched: " + reste.Refused->folder + L" belongs to the installed program \"" +
                                    reste.Refused->program + L"\"");
            } else {
                TResteDeleteResult removal;
                // Without removal, removal stays empty, so failed is 0 and a preview ends with
                // kExitDone. After removing, the record is marked as deep-scanned.
                if (removes) {
                    ChooseLeftovers(reste, ClassOf(cmd.leftovers));
                    removal = RemoveChosenLeftovers(reste, false);
                    AddLeftoverStatistics(removal);
                    TUninstalledManager::Write_DeepScanDone(hit->Name, true);
                }
                rep.leftovers = ReportOf(reste.Nodes, cmd.leftovers, true, removal);
                rep.exitCode = rep.leftovers.failed > 0 ? kExitFailed : kExitDone;
                rep.message = ToU16(std::to_wstring(rep.leftovers.findings.size()) + L" leftover(s) found, " +
                                    std::to_wstring(rep.leftovers.removed) + L" removed" +
                                    (rep.leftovers.failed ? L", " + std::to_wstring(rep.leftovers.failed) + L" could not be removed"
                                                          : L""));
            }
        }
        if (rep.exitCode != kExitDone) Message(io, FromU16(rep.target) + L": " + FromU16(rep.message));
        // The first target that does not end with kExitDone sets the overall code. For targets A
        // not found (2) and then B failed (1), the overall code is 2.
        if (overall == kExitDone) overall = rep.exitCode;
        results.push_back(std::move(rep));
    }
    io.out(cmd.format == Format::Json ? LeftoversJson(results, overall) : LeftoversText(results));
    return overall;
}

// ---- backups -------------------------------------------------------------------------------

BackupRow BackupRowOf(const TTreeData_Backup& b) {
    BackupRow r;
    // The id is the information file's name without path or extension, the same form that restore
    // matches with SameId.
    r.id = ToU16(WithoutExtension(NameOfPath(b.FullPath_Inifile)));
    r.module = ToU16(b.Modul);
    r.action = ToU16(b.Action);
    r.display = ToU16(b.Display);
    r.user = ToU16(b.User);
    r.date = b.DateTime;
    r.sizeBytes = b.size;
    return r;
}

int RunBackups(const Command& cmd, const ConsoleIo& io) {
    int code = 0;
    // Only restore needs elevation; listing the sets reads them without changing anything.
    if (cmd.verb == Verb::BackupsRestore && !RequireElevation(io, cmd, code)) return code;
    TBackupTree tree;
    TBackups backups(&tree);
    backups.Read_Backups();
    if (cmd.verb == Verb::BackupsList) {
        std::vector<BackupRow> rows;
        for (size_t i = 0; i < tree.Count(); ++i) rows.push_back(BackupRowOf(tree.At(i).data));
        io.out(cmd.format == Format::Json ? BackupsJson(rows) : BackupsText(rows));
        return kExitDone;
    }
    const std::wstring target = FromU16(cmd.targets[0]);
    // tree.Count() marks "not found". Every set is deselected on the way, so the restore below
    // acts on the chosen set alone; the first set whose id matches is the one chosen.
    size_t hit = tree.Count();
    for (size_t i = 0; i < tree.Count(); ++i) {
        tree.At(i).selected = false;
        if (hit == tree.Count() && SameId(BackupRowOf(tree.At(i).data).id, ToU16(target))) hit = i;
    }
    if (hit == tree.Count())
        return Stop(io, cmd, kExitNotFound, L"no backup set is called \"" + target + L"\" (purvane backups list names them)");
    tree.At(hit).selected = true;
    const RestoreResult res = backups.Restore_SelectedChecked();
    RestoreReport rep;
    // The row is built after the restore, from the same tree entry.
    rep.set = BackupRowOf(tree.At(hit).data);
    rep.filesCopied = res.filesCopied;
    std::wstring text;
    switch (res.outcome) {
        case RestoreOutcome::Restored:
            rep.outcome = u"restored";
            rep.exitCode = kExitDone;
            text = L"backup set " + target + L" was restored";
            break;
        case RestoreOutcome::WrongUser:
            rep.outcome = u"wrong-user";
            rep.exitCode = kExitRefused;
            text = L"backup set " + target + L" was made by another user (" + tree.At(hit).data.User +
                   L") and is not restored by this one";
            break;
        default:
            rep.outcome = u"failed";
            rep.exitCode = kExitFailed;
            text = L"backup set " + target + L" could not be restored";
            break;
    }
    rep.message = ToU16(text);
    // In text mode the message on stderr is the whole output of a restore; stdout gets the report
    // only with --json.
    if (rep.exitCode != kExitDone || cmd.format != Format::Json) Message(io, text);
    if (cmd.format == Format::Json) io.out(RestoreJson(rep));
    return rep.exitCode;
}

}  // namespace

bool ProcessIsElevated(std::wstring& why) {
    // Admin group membership is checked first; without it, no registry write is tried.
    if (!IsUserAdmin()) {
        why = L"this account is no administrator, or the program was not started elevated";
        return false;
    }
    // Group membership alone does not prove elevation; a write under HKLM does.
    const bool probe = RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckRights", 1);
    RegDeleteValue(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckRights");
    if (!probe) why = L"the program's settings below HKEY_LOCAL_MACHINE cannot be written";
    return probe;
}

// The exit codes listed here must match the kExit constants that the Run functions return.
std::string HelpText() {
    return "Usage: purvane <command> [options]\n"
           "\n"
           "  list [--json | --csv] [--all]\n"
           "      The installed programs with a stable id each. --all adds updates and system components.\n"
           "  uninstall <id | exact name> [--quiet] [--leftovers none|preview|high-confidence|all]\n"
           "            [--timeout <seconds>] [--json]\n"
           "      Runs the program's own uninstaller (silently with --quiet), waits for its end, undoes its\n"
           "      install protocol, searches its leftovers and removes the chosen class of them (default:\n"
           "      preview, which removes nothing). A quiet run gives up after 600 s unless --timeout says.\n"
           "  leftovers <record | name>... [--leftovers preview|high-confidence|all] [--json]\n"
           "      The leftover search for programs removed earlier (their uninstall record or name).\n"
           "  backups list [--json]\n"
           "  backups restore <set> [--json]\n"
           "\n"
           "Exit codes: 0 done, 1 failed, 2 not found, 3 needs a restart, 4 refused (a safety rule, or\n"
           "not elevated). Messages go to stderr, the output to stdout. Commands that change the system\n"
           "need an elevated (administrator) prompt.\n";
}

int RunConsole(const std::vector<std::wstring>& args, const ConsoleIo& io) {
    std::vector<std::u16string> words;
    for (const auto& a : args) words.push_back(ToU16(a));
    const ParseResult parsed = ParseArguments(words);
    // A parse failure writes only the stderr message, with no error JSON even when --json was
    // asked for, and exits with kExitFailed.
    if (!parsed.command) {
        Message(io, FromU16(parsed.error));
        return kExitFailed;
    }
    const Command& cmd = *parsed.command;
    switch (cmd.verb) {
        case Verb::Help: io.out(HelpText()); return kExitDone;
        case Verb::List: return RunList(cmd, io);
        case Verb::Uninstall: return RunUninstall(cmd, io);
        case Verb::Leftovers: return RunLeftovers(cmd, io);
        case Verb::BackupsList:
        case Verb::BackupsRestore: return RunBackups(cmd, io);
    }
    // This line is reached only by a verb value outside the listed cases.
    return kExitFailed;
}

}  // namespace pv::console
