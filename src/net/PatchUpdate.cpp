/*
 * Brings the data from the version in its version file to the newest one the servers announce,
 * through a chain of downloaded archives. RunPatchUpdate clears leftovers, fetches the newest
 * number, then loops: download an archive, hand it to InstallPatch, read the version file again.
 * That file, not the installer's answer, decides the next request. The state sits in
 * TPatchUpdateStruct: its one downloader serves both version file and archives, so path and size
 * limit are switched between the two phases, and its atomic stop flag is polled between steps.
 */
#include "net/PatchUpdate.h"

#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/text/StringConvert.h"
#include "net/PatchLimits.h"

#include <cstdio>
#include <cstdlib>

// Leaves the download member as it is. Stop must be back at 0 before another run, since
// RunPatchUpdate refuses to start while it is set.
void TPatchUpdateStruct::Clear() {
    flags = 0;
    user = -1;
    callback = nullptr;
    servers.clear();
    for (std::wstring& p : paths)
        p.clear();
    targetVersion = -1;
    restart = 0;
    stop.store(0);
}

namespace {

void Post(TPatchUpdateStruct* p, int code, intptr_t a, intptr_t b) {
    if (p->callback)
        p->callback(p->user, code, a, b);
}

// Patch downloads one run tries at most. Without a direct patch to the newest version the updater
// tries older targets one by one; a server announcing a far-off version (2147483646) would otherwise
// keep it asking for ever. Real updates span a few dozen versions.
constexpr int kMaxPatchRequests = 1024;

// Longer text is cut at 259 characters, not refused.
std::string Cut(std::string s) {
    if (s.size() > 259)
        s.resize(259);
    return s;
}

// A patch download counts only when the whole announced length arrived; what a failed one wrote
// goes at once.
bool DownloadPatch(TPatchUpdateStruct* p) {
    CPatchDownload& d = p->download;
    if (d.Start(1) == 1) {
        const int64_t expected = d.downloader.GetDownloadFileSize();
        if (d.downloader.IsCompleted() && expected > 0 && d.downloader.GetDownloadedSize() == expected)
            return true;
        // Start returned 1 here but the length check did not pass, so the failure event is raised
        // by hand.
        d.OnFailedDownload();
    }
    DeleteFileW(p->paths[TPatchUpdateStruct::PATH_PATCH_DOWNLOAD].c_str());
    return false;
}

}  // namespace

void RemovePatchRunLeftovers(const TPatchUpdateStruct& patch) {
    for (int path : {TPatchUpdateStruct::PATH_VERSION_TMP, TPatchUpdateStruct::PATH_PATCH,
                     TPatchUpdateStruct::PATH_PATCH_DOWNLOAD})
        if (!patch.paths[path].empty())
            DeleteFileW(patch.paths[path].c_str());
    // The version is read only after recovery, which may itself put a new version file in place;
    // asides are judged against that number.
    if (RecoverPatchInstall(patch.paths[TPatchUpdateStruct::PATH_ROOT]) &&
        !patch.paths[TPatchUpdateStruct::PATH_VERSION].empty())
        RemoveUnneededPatchAsides(patch.paths[TPatchUpdateStruct::PATH_ROOT],
                                  ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()));
}

int RunPatchUpdate(TPatchUpdateStruct* p) {
    if (!p)
        return PUWM_PATCHFAILED;
    bool pathsSet = true;
    for (int i = 0; i <= TPatchUpdateStruct::PATH_REMOVE_LIST; ++i)
        pathsSet = pathsSet && !p->paths[i].empty();
    // An empty server list is refused even when a version URL is set: the start index below is
    // taken modulo the number of servers.
    if (p->servers.empty() || !pathsSet || p->stop.load()) {
        Post(p, PWM_READYFORRUN, PUWM_PATCHFAILED, kReadyForRunMark);
        return PUWM_PATCHFAILED;
    }
    int result = PUWM_PATCHFAILED;
    CPatchDownload& d = p->download;
    // A run starts from a clean slate: an earlier one may have been cut short.
    RemovePatchRunLeftovers(*p);

    // The newest version, from the version URL first, then from the servers from a random start.
    // A version file is a few bytes: a server sending more is refused.
    d.path = p->paths[TPatchUpdateStruct::PATH_VERSION_TMP];
    d.downloader.SetSizeLimit(kMaxVersionFileBytes);
    const size_t count = p->servers.size();
    const size_t start = static_cast<size_t>(std::rand()) % count;
    std::string server;
    bool versionUrlTried = p->versionUrl.empty();
    bool fetched = false;
    // A stop ends the search: the next server is not asked.
    for (size_t t = 0; t < count && !fetched && !p->stop.load();) {
        server = Cut(p->servers[(start + t) % count]);
        // The version URL uses up no server's turn, as t stays put. If it answers, server already
        // holds the one at the random start, and the patches are then asked from there.
        if (!versionUrlTried) {
            d.url = Cut(p->versionUrl + "/VersionID.dat");
            versionUrlTried = true;
        } else {
            d.url = Cut(server + "/VersionID.dat");
            ++t;
        }
        fetched = d.Start(1) == 1;
    }
    int newest = -1;
    do {
        if (!fetched) {
            DeleteFileW(p->paths[TPatchUpdateStruct::PATH_VERSION_TMP].c_str());
            // A search ended by a stop counts as a failed patch, not as a failed version download.
            result = p->stop.load() ? PUWM_PATCHFAILED : PUWM_DOWNLOADVERFILEFAILED;
            break;
        }
        FILE* file = OpenAppFileW(p->paths[TPatchUpdateStruct::PATH_VERSION_TMP].c_str(), L"rb");
        if (!file) {
            result = PUWM_OPENVERFILEFAILED;
            break;
        }
        unsigned char b[4];
        const size_t n = std::fread(b, 1, 4, file);
        FileClose(file);
        DeleteFileW(p->paths[TPatchUpdateStruct::PATH_VERSION_TMP].c_str());
        if (n != 4) {
            result = PUWM_OPENVERFILEFAILED;
            break;
        }
        newest = LittleEndian::ReadInt32(b);
        if (newest == -1) {
            result = PUWM_PATCHFAILED;
            break;
        }

        d.callback = p->callback;
        d.user = p->user;
        // Replaces the 1024-byte limit of the version file, under which an archive of ordinary
        // size would be refused.
        d.downloader.SetSizeLimit(GetPatchLimits().maxDownloadBytes);
        const int local = ReadVersionFile(p->paths[TPatchUpdateStruct::PATH_VERSION].c_str());
        if (local == -1) {
            std::string where;
            if (!GetAppFileWriteLocationW(p->paths[TPatchUpdateStruct::PATH_VERSION].c_str(), where))
                WideToUtf8String(p->paths[TPatchUpdateStruct::PATH_VERSION].c_str(), where);
            std::printf("Patch update: the version file %s is missing or shorter than 4 bytes, so no patch can be "
                        "chosen\n",
                        where.c_str());
        }
        // A local version of -1 fails the run; any other negative number, on either side, ends it
        // as finished with nothing downloaded.
        if (local < 0 || newest < 0) {
            result = local != -1 ? PUWM_PATCHFINISH : PUWM_PATCHFAILED;
            break;
        }
        Post(p, PWM_READYFORBEGIN, local, newest);
        if (local == newest) {
            result = PUWM_NEWESTVERSION;
            break;
        }

        int current = local, downloads = 0, installs = 0, last = local, requests = 0;
        bool stopped = false, exhausted = false, reached = false;
        p->restart = 0;
        p->targetVersion = newest;
        for (;;) {
            // Failed requests count too: 1024 are made, and the next one ends the loop.
            if (++requests > kMaxPatchRequests) {
                std::printf("Patch update: no way from version %d to %d within %d patch requests\n", current, newest,
                            kMaxPatchRequests);
                exhausted = true;
                break;
            }
            const int target = p->targetVersion;
            char url[1024];
            // The server text has at most 259 characters, so the whole fits the buffer. Going from
            // version 5 to 9 asks for 5_9.7z.
            std::snprintf(url, sizeof url, "%s/%d_%d.7z", server.c_str(), current, target);
            d.url = Cut(url);
            d.path = p->paths[TPatchUpdateStruct::PATH_PATCH_DOWNLOAD];
            Post(p, PWM_READYFORDOWNLOAD, current, target);
            if (p->stop.load()) {
                stopped = true;
                break;
            }
            if (DownloadPatch(p)) {
                Post(p, PWM_READYFORUPDATE, current, target);
                // Checked after the callback, which may take long or lead to a stop. The
                // downloaded archive then stays on disk until RemovePatchRunLeftovers deletes it.
                if (p->stop.load()) {
                    stopped = true;
                    break;
                }
                ++downloads;
                const std::wstring& from = p->paths[TPatchUpdateStruct::PATH_PATCH_DOWNLOAD];
                const std::wstring& to = p->paths[TPatchUpdateStruct::PATH_PATCH];
                // The old archive goes first to free the name for the move.
                DeleteFileW(to.c_str());
                MoveFileW(from.c_str(), to.c_str());
                DeleteFileW(from.c_str());
                Post(p, PUWM_STARTUPDATE, current, target);
                TPatchResult patchResult;
                InstallPatch(p, &patchResult);
                // Installed or not, the archive is not used again (a failed patch is not retried,
                // and a commit cut short is finished from the staging folder): it gives its room
                // back to the next download at once.
                DeleteFileW(to.c_str());
                Post(p, PUWM_ENDUPDATE, reinterpret_cast<intptr_t>(&patchResult), 0);
                // State 1 means the running executable could not be written over, so that patch
                // asks for no restart. Once set, the flag holds for the rest of the run.
                if (patchResult.exeReplaced && !p->restart && patchResult.state != 1)
                    p->restart = 1;
                if (patchResult.success)
                    ++installs;
            }
            if (p->stop.load()) {
                stopped = true;
                break;
            }
            // Read after failed downloads and installs as well: an unchanged number means no
            // progress, whatever the reason.
            const int now = ReadVersionFile(p->paths[TPatchUpdateStruct::PATH_VERSION].c_str());
            last = now;
            if (now == current) {
                // Moves the target one step towards the current version. From 5 with newest 9 the
                // requests are 5_9, 5_8, 5_7 and 5_6; the next target would be 5 itself, so the
                // loop gives up. When the newest version is the lower one, the target climbs
                // instead.
                p->targetVersion += p->targetVersion < current ? 1 : -1;
                if (p->targetVersion == current) {
                    exhausted = true;
                    break;
                }
                continue;
            }
            Post(p, PUWM_VERSIONUPDATED, current, now);
            if (now == newest || now < 0 || newest < 0) {
                reached = now == newest && now != -1;
                break;
            }
            // After progress the search begins again from the newest version: once 5_7 is
            // installed, 7_9 is asked next.
            current = now;
            p->targetVersion = newest;
        }
        // The order matters: a stop outranks the rest, and success needs each downloaded archive
        // installed. If 5_9 fails to install but 5_8 and 8_9 succeed, 9 is reached with 3
        // downloads and 2 installs, which gives PUWM_PATCHFINISH.
        if (stopped)
            result = PUWM_PATCHFAILED;
        else if (reached && installs == downloads)
            result = PUWM_PATCHSUCCESS;
        else if (last != -1 && !exhausted)
            result = PUWM_PATCHFINISH;
        else
            result = PUWM_PATCHFAILED;
        // With a restart wanted, 25602 becomes 25602 + 65536 = 91138. The breaks before the loop
        // skip this line, so their results carry no flag.
        result |= p->restart << 16;
    } while (false);
    Post(p, PWM_READYFORRUN, result, kReadyForRunMark);
    return result;
}
