#pragma once
// Patching: the installer of one patch archive (InstallPatch) and the procedure that brings the
// data from the local version to the newest one the servers offer (RunPatchUpdate). Both run on
// the patch update thread and report through a patch callback.
//
// The callback's values are pointer-sized, so that the addresses handed over with PUWM_UPDATING
// (a TUnpackFile) and PUWM_ENDUPDATE (the TPatchResult) travel whole; both are valid only during
// the call.
#include "net/HttpDownloader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Download events of the patch downloader.
enum {
    PDLWM_STARTDOWNLOAD = 37888,
    PDLWM_DOWNLOADING = 37889,
    PDLWM_ENDDOWNLOAD = 37890,
    PDLWM_STOPDOWNLOAD = 37891,
    PDLWM_FAILEDDOWNLOAD = 37892,
};
// Procedure events.
enum {
    PWM_READYFORBEGIN = 29696,
    PWM_READYFORDOWNLOAD = 29697,
    PWM_READYFORUPDATE = 29698,
    PWM_READYFORRUN = 29699,
};
// Installation events and the check's report.
enum {
    PUWM_STARTUPDATE = 33792,
    PUWM_UPDATING = 33793,
    PUWM_ENDUPDATE = 33794,
    PUWM_STOPUPDATE = 33795,
    PUWM_CHECKUPDATE = 33796,
};
// Results (low 16 bits of the procedure's result; the high 16 bits are the restart flag).
enum {
    PUWM_VERSIONUPDATED = 25600,
    PUWM_NEWESTVERSION = 25601,
    PUWM_PATCHSUCCESS = 25602,
    PUWM_PATCHFINISH = 25603,
    PUWM_PATCHFAILED = 25604,
    PUWM_DOWNLOADVERFILEFAILED = 25605,
    PUWM_OPENVERFILEFAILED = 25606,
    PUWM_CHECKVERSIONFAILED = 25607,
    PUWM_CHECKSIGNFILEFAILED = 25608,
};
// The second value of PWM_READYFORRUN.
constexpr int kReadyForRunMark = 95235;

// One file handled by the installer.
struct TUnpackFile {
    enum { ADD = 0, MODIFY = 1, REMOVE = 2 };
    int iTotalFileNum = 0;  // the sum of the three lists' counts
    int iCurFile = 0;       // 1-based over adds, then modifies, then removes
    wchar_t* pFileName = nullptr;
    int iOpt = ADD;
    bool bResult = false;
};

struct TPatchResult {
    bool success = true;
    bool exeReplaced = false;
    // 0 at the start; 1 writing over the running executable failed; 2 writing the version file
    // failed; 3 the new version file was written.
    int state = 0;
    int filesDone = 0;
    int total = 0;
    std::vector<std::string> errors;
};

typedef int (*PatchCallback)(intptr_t user, int code, intptr_t a, intptr_t b);

// The downloader of the procedure: reports its transfer's events through the patch callback.
class CPatchDownload : public IDownloaderListener {
public:
    PatchCallback callback = nullptr;  // null: reports nothing
    intptr_t user = -1;
    CSHttpDownloader downloader;
    std::string url;
    std::wstring path;

    // DownLoadW(url, path, this, flag): 1 on success, -1 otherwise.
    int Start(int flag) { return downloader.DownLoadW(url.c_str(), path.c_str(), this, flag); }

    void OnStartDownload() override { Report(PDLWM_STARTDOWNLOAD, 0, 0); }
    void OnDownloading() override {
        Report(PDLWM_DOWNLOADING, static_cast<intptr_t>(downloader.GetDownloadedSize()),
               static_cast<intptr_t>(downloader.GetDownloadFileSize()));
    }
    void OnEndDownload() override { Report(PDLWM_ENDDOWNLOAD, 0, 0); }
    void OnStopDownload() override { Report(PDLWM_STOPDOWNLOAD, 0, 0); }
    void OnFailedDownload() override { Report(PDLWM_FAILEDDOWNLOAD, 0, 0); }

private:
    void Report(int code, intptr_t a, intptr_t b) {
        if (callback)
            callback(user, code, a, b);
    }
};

struct TPatchUpdateStruct {
    enum {
        PATH_ROOT = 0,
        PATH_VERSION = 1,
        PATH_VERSION_TMP = 2,
        PATH_PATCH = 3,
        PATH_PATCH_DOWNLOAD = 4,
        PATH_ADD_LIST = 5,
        PATH_MODIFY_LIST = 6,
        PATH_REMOVE_LIST = 7,
        PATH_COUNT = 9,
    };

    TPatchUpdateStruct() { Clear(); }
    // Everything but the version URL back to its initial state.
    void Clear();

    uint8_t flags = 0;  // bit 0: write the version only after a fully successful installation
    intptr_t user = -1;
    PatchCallback callback = nullptr;
    std::vector<std::string> servers;
    std::string versionUrl;
    std::wstring paths[PATH_COUNT];
    int targetVersion = -1;
    int restart = 0;
    std::atomic<int> stop{0};  // written by another thread
    CPatchDownload download;
};

// The version number of a version file (its first 4 bytes, little-endian), read through the file
// layer; -1 when it cannot be opened or is shorter.
int ReadVersionFile(const wchar_t* path);

// Applies the patch archive at PATH_PATCH below the data root, all or nothing: every file is
// unpacked into a staging folder first, and only when all of them are there are they moved into
// place, the removed files moved aside and the version file replaced; any failure on the way
// puts back what was moved and leaves the data as it was. Progress goes to the callback
// (PUWM_UPDATING with a TUnpackFile). True when the patch was installed.
//
// The moves survive a crash or a power cut: the staged files, the new version file and a journal
// of the moves (in the staging folder) are synced before the first move, the folders after the
// last; the journal is then marked done and the version file replaced by one rename, so that it
// is never absent. RecoverPatchInstall undoes an install cut short, or completes it past its mark.
//
// Refused before anything is decoded: an archive whose files unpack to more than the largest
// patch accepted (PatchLimits.h) or than the disk holds with its margin left free. Refused before
// anything is staged: a list line naming one of the client's own files (foundation/ClientFiles.h),
// and an archive holding more entries than its lists name (with their folders and a few strays).
// Only the members the lists name are staged; a member unpacking to more than it declares stops
// the run.
bool InstallPatch(TPatchUpdateStruct* patch, TPatchResult* result);

// Puts the data below a data root whole again after an install cut short, from the journal in its
// staging folder: rolled back, or completed when the commit had been marked done and every step
// is in place; one line on standard output says what was restored. Then the staging folder goes.
// A journal is acted on only when every path it names is one an install writes (the staging
// folder's own entries, data paths inside the Documents directory reached without a link); a
// staging folder holding another, or whose roll-back cannot finish, is set aside whole as
// "patchstage.aside" (one set aside earlier stays: a later one gets "patchstage.aside.1", ".2" and
// so on) with one line that says so. False when the folder stays where it is (it could
// not be set aside, or the journal's mark could not be taken back): no install runs until it is
// done.
bool RecoverPatchInstall(const std::wstring& root);

// Removes the staging folders set aside below the data root (patchstage.aside, .1, ...) that the
// data no longer needs: each whose journal installs `dataVersion` (the version file's) or an
// earlier version, with one line each. A successful install removes those too, and the ones set
// aside unread, itself.
void RemoveUnneededPatchAsides(const std::wstring& root, int dataVersion);

// Removes what an interrupted run leaves: a partial version file (PATH_VERSION_TMP) or patch
// download (PATH_PATCH_DOWNLOAD), the last patch archive (PATH_PATCH) and the installer's staging
// folder below the data root, once RecoverPatchInstall has put the data whole, and the staging
// folders set aside that the data no longer needs (RemoveUnneededPatchAsides). Every run does it
// first, and the client when it starts.
void RemovePatchRunLeftovers(const TPatchUpdateStruct& patch);

// For an end without the main thread (platform/EndGrace.h): waits up to `bound` for an install's
// commit (with its undo) or a start's recovery under way to end, and lets none begin after it (an
// install then fails as stopped; a recovery is left to the next start). True when none runs.
bool HoldPatchCommitsForEnd(std::chrono::milliseconds bound);

// A seam for tests and benchmarks. `step` is called before each step of an install's commit (a
// folder made, a file moved, the journal marked done, the version file replaced) and of a
// recovery's (a file moved back, the version file put in); false fails that step, and a throw
// stands for a crash there. `sync` false leaves out every sync. `writeRoom`, when set, is asked
// before each synced write (the journal, its mark, the new version file) how many of its bytes
// reach the file, as a full disk would cut it. `fileSync`, when set, is asked before each file's
// sync; false fails it with an I/O error, after its bytes are written. Set while no install runs.
struct PatchCommitProbe {
    std::function<bool(bool recovering)> step;
    bool sync = true;
    std::function<size_t(const std::string& path, size_t size)> writeRoom;
    std::function<bool(const std::string& path)> fileSync;
};
void SetPatchCommitProbe(const PatchCommitProbe* probe);

// The whole update; see the events above. Returns the result code with the restart flag in the
// high 16 bits.
int RunPatchUpdate(TPatchUpdateStruct* patch);
