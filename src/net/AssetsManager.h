#pragma once
// What scripts use to keep the data files current: checks in the background whether a newer
// version exists and how much must be downloaded, or runs the whole patch update in the
// background, and hands every event of that work to the thread that calls Logic (the main
// thread), one by one. GameAssetsManager passes each event to the scripts as
// (System, OnUpdatePatchProcess) with the int32 values (code, a, b).
//
// One request at a time: a request while the previous one still runs is refused. The manager
// joins its thread before it goes.
#include "foundation/SpinLock.h"
#include "net/PatchUpdate.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UpdateThreadManager;

class AssetsManager {
public:
    AssetsManager();
    virtual ~AssetsManager();
    AssetsManager(const AssetsManager&) = delete;
    AssetsManager& operator=(const AssetsManager&) = delete;

    void AddPatchUrl(const char* url);
    void SetVersionUrl(const char* url);
    // Start the check (mode 1) or the update (mode 0) on the update thread and return at once.
    // False when a request still runs or the thread could not start.
    bool RequestCheckUpdate() { return Request(1); }
    bool RequestUpdate() { return Request(0); }
    // Sets the stop flag (it stays set: later updates fail at once), ends whatever transfer or
    // unpack the running check or update is in at once, and waits for the update thread. A later
    // check runs as usual.
    void RequestStop();
    // Delivers every queued event, in posting order, on the calling thread.
    void Logic();
    bool IsBusy() const { return m_busy.load(); }

    // The patch callback: queues one event (copying the TUnpackFile of PUWM_UPDATING).
    static int PatchCallback(intptr_t user, int code, intptr_t a, intptr_t b);
    // The thread's work.
    void UpdateThreadProc(int mode);

protected:
    // Called by Logic for each event. For PUWM_UPDATING, a is the address of the event's own
    // TUnpackFile copy, valid during the call. The base class drops every event.
    virtual void OnUpdateEvent(int code, intptr_t a, intptr_t b);

    std::wstring m_dataRoot;  // empty in the base class

private:
    struct TUpdateEvent {
        int code = 0;
        intptr_t a = 0;
        intptr_t b = 0;
        TUnpackFile file;
        std::wstring name;
    };
    bool Request(int mode);
    void Post(int code, intptr_t a, intptr_t b);
    void RunCheck();
    void RunUpdate();
    void JoinThread();
    // Stops the running request: its transfers, its unpack and the thread's next step.
    void StopRequest();
    // Runs one transfer of the check on `downloader`, unless the check was stopped; the stop
    // reaches it while it runs.
    bool CheckTransfer(CSHttpDownloader& downloader, const std::function<bool()>& transfer);

    CSpinLock m_lock;
    std::list<std::unique_ptr<TUpdateEvent>> m_events;
    std::vector<std::string> m_patchUrls;
    std::string m_versionUrl;
    TPatchUpdateStruct m_patch;
    std::unique_ptr<UpdateThreadManager> m_thread;
    std::atomic<bool> m_busy{false};
    // The check's stop, and the downloader its transfer runs on (under m_checkLock). The check's
    // downloaders hear the stop themselves too: one set between CheckTransfer's look and the
    // transfer's start still ends that transfer.
    std::mutex m_checkLock;
    std::atomic<int> m_checkStop{0};
    CSHttpDownloader* m_checkRunning = nullptr;
};

class GameAssetsManager : public AssetsManager {
public:
    // The data root is the application bundle's directory.
    GameAssetsManager();

protected:
    void OnUpdateEvent(int code, intptr_t a, intptr_t b) override;
};

// The update's paths below a data root: the version file and the updater's working files
// (foundation/ClientFiles.h), and the three list files.
void SetPatchPaths(TPatchUpdateStruct& patch, const std::wstring& dataRoot);
// Removes what an interrupted update of the game's data root left behind (RemovePatchRunLeftovers):
// the client calls it at start, so that a partial download does not outlive the run that made it.
void RemoveGamePatchLeftovers();

// The record of the PUWM_UPDATING event being handled under its script handle (the first value
// of the event's stream); null for any other handle. Valid while that event's handler runs.
TUnpackFile* FindUnpackFileRecord(int handle);
