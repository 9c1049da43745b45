// The client: the application shell running the game manager on a bundle and a documents
// directory. Options: --bundle DIR --documents DIR --size WIDTHxHEIGHT --fullscreen --headless
// --frames N --screenshot FILE --server HOST:PORT --platform URL --max-patch-size SIZE --help.
#include "app/GameManagerShell.h"
#include "app/ScriptExit.h"
#include "app/ServerOption.h"
#include "d3d9/D3D9HeapTuning.h"
#include "effects/EffectManager.h"
#include "engine/audio/AudioSystem.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "gameworld/GameSceneServicesInstall.h"
#include "gameworld/ObjectManager.h"
#include "gui/GuiManager.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/system/GuiSoundProvider.h"
#include "net/AccountSettingsFile.h"
#include "net/GameNetworkManager.h"
#include "net/HttpDownloader.h"
#include "net/PatchUpdate.h"
#include "net/PlatformPromotion.h"
#include "platform/AppDelegate.h"
#include "platform/CommandLine.h"
#include "platform/EndGrace.h"
#include "platform/EndSignals.h"
#include "platform/EndingWatch.h"
#include "platform/services/DeviceServiceHost.h"
#include "resources/ResouceManager.h"
#include "scene/SceneContent.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "world/terrain/WorldSeam.h"
#ifdef CLIENT_SCRIPT_SURFACE_LISTING
#include "scriptsurface/SurfaceListing.h"
#endif

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef TANKCLIENT_SAMPLE_DATA
#define TANKCLIENT_SAMPLE_DATA "data/sample"
#endif

namespace {

// $XDG_DATA_HOME/tankclient, else ~/.local/share/tankclient.
std::string DefaultDocumentsDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/tankclient";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (home && home[0])
        return std::string(home) + "/.local/share/tankclient";
    return "tankclient-documents";
}

// The documents directory must be a folder, or one that can be made: a regular file (or a file
// where one of its parents would be) is refused before anything starts, rather than the client
// running without its logs and ending on the lock.
bool CheckDocuments(const std::string& documents, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path asked = fs::absolute(documents, failed).lexically_normal();
    if (failed)
        return true;  // the shell says what it cannot make
    // The nearest part of the path that exists must be a folder.
    for (fs::path path = asked; !path.empty(); path = path.parent_path()) {
        const fs::file_status status = fs::status(path, failed);
        if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
            if (!path.has_relative_path())
                break;
            continue;
        }
        if (fs::is_directory(status))
            return true;
        *error = "--documents takes a folder (made when missing), not \"" + documents +
                 "\": " + (path == asked ? std::string("it is not a folder") : path.string() + " is not a folder");
        return false;
    }
    return true;
}

// The screenshot is written after the last frame: a folder that is not there is found now, not
// after every frame was run.
bool CheckScreenshotFolder(const std::string& screenshot, std::string* error) {
    namespace fs = std::filesystem;
    if (screenshot.empty())
        return true;
    const std::string refused = "--screenshot cannot write \"" + screenshot + "\": ";
    std::error_code failed;
    if (fs::is_directory(screenshot, failed)) {
        *error = refused + "it is a folder";
        return false;
    }
    const fs::path parent = fs::path(screenshot).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    if (!fs::is_directory(folder, failed)) {
        *error =
            refused + "its folder " + folder + (fs::exists(folder, failed) ? " is not a folder" : " does not exist");
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        *error = refused + "its folder " + folder + " cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// The window's title: the application's name and the documents directory as a whole path, which
// no two running clients share, the home directory written "~".
std::string WindowTitle(const std::string& name, const std::string& documents) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(documents, failed);
    std::string shown = failed ? documents : absolute.lexically_normal().string();
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.size() > 1 && shown.compare(0, home.size(), home) == 0 &&
        (shown.size() == home.size() || shown[home.size()] == '/'))
        shown = "~" + shown.substr(home.size());
    return name + " - " + shown;
}

// The bundle must hold the game's main script: without it the client would run on a black screen
// and end with success. False with `error` naming the folder.
bool CheckBundle(const std::string& bundle, std::string* error) {
    const char* const kMainScript = CGameManager::kMainScript;
    const std::string refused = "--bundle takes a folder holding the game's main script " + std::string(kMainScript) +
                                ", not \"" + bundle + "\": ";
    struct stat status;
    if (stat(bundle.c_str(), &status) != 0) {
        *error = refused + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *error = refused + "it is not a folder";
        return false;
    }
    const std::string script = bundle + "/" + kMainScript;
    if (stat(script.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = refused + "it has no " + kMainScript;
        return false;
    }
    return true;
}

// How long the start may take to show the first frame: generous, for a slow machine drawing on the
// CPU. TANKCLIENT_START_SECONDS (a whole number from 1) sets another bound, for tests.
std::chrono::seconds StartBound() {
    if (const char* text = std::getenv("TANKCLIENT_START_SECONDS")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds >= 1 && seconds <= 86400)
            return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(120);
}

// The end request's grace: 2 s, a script's second and one more for the frame to return.
// TANKCLIENT_END_GRACE_MS (milliseconds, 100 to 60000) sets another, for tests.
std::chrono::milliseconds EndGraceBound() {
    if (const char* text = std::getenv("TANKCLIENT_END_GRACE_MS")) {
        char* end = nullptr;
        const long milliseconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && milliseconds >= 100 && milliseconds <= 60000)
            return std::chrono::milliseconds(milliseconds);
    }
    return std::chrono::seconds(2);
}

// Every service a lower layer calls in a higher one is registered here, once, before anything
// starts: the engine's scene content and world, and the game manager's network, platform bridge,
// GUI, resources, effects and scenes.
void RegisterServices() {
    scene::RegisterSceneContent();
    world::RegisterTerrainRequests();
    // The scripts run the frame through the engine and game packages; event handlers receive
    // their streams as the game package's stream objects.
    // os.exit ends the client in order, never from inside the frame.
    std::vector<LuaPackageOpen> packages = {tolua_EngineScript_open, tolua_GameScript_open, app::OpenServerOption,
                                            app::OpenScriptExit};
#ifdef CLIENT_SCRIPT_SURFACE_LISTING
    // The script-surface fuzzer's client (fuzz/scriptsurface): the client, and a list of what the bindings register.
    packages.push_back(scriptfuzz::OpenSurfaceListing);
#endif
    CLuaManager::SetScriptPackages(packages);
    // The game manager makes its game-server connection through the network layer.
    net::InstallGameNetwork();
    net::InstallGamePlatform();
    CLuaManager::SetStreamPusher(PushGameScriptStream, ReturnGameScriptStream);
    // A script that runs on after an end signal or os.exit would hold the frame, and the end, for good;
    // one the ordered end runs (a window's destruction handler) would hold the end past its grace.
    CLuaManager::SetEndRequestCheck(
        [] { return platform::EndPastGrace() ? CLuaManager::kEndPastGrace : platform::EndRequestWaiting(); });
    // A transfer (a script's blocking download among them) stops once the client is asked to end.
    CSHttpDownloader::SetEndRequestCheck([] { return platform::EndRequested() ? 1 : 0; });
    CGuiManager::Install();
    // The GUI's teardown leaves its windows to the process's end once the end's grace has passed.
    CGuiManager::SetEndPastGraceCheck(platform::EndPastGrace);
    resources::Install();
    effects::Install();
    gameworld::InstallGameSceneServices();
    // The game objects' registry and the GUI's icon images are made with the other managers when the
    // device is created, so that a main script finds them (GetImageManager(false) among others).
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_OBJECTMANAGER,
                                      [] { CObjectManager::GetObjectManager(1); });
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_IMAGEMANAGER,
                                      [] { CImageManager::GetImageManager(true); });
    // The GUI's sounds play as the game's sound effects.
    CEGUI::CGuiSoundProvider::setAudioPlayer([](int id, int restart, int loop) {
        CGameManager* game = CGameManager::GetGameManager(0);
        return game != nullptr && game->PlayAudio(id, restart != 0, loop != 0);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "tankclient";
    // The options are read before anything starts or says anything, in one place from one table,
    // which the usage line and --help are written from.
    platform::ShellOptions options;
    options.bundleDirectory = TANKCLIENT_SAMPLE_DATA;
    options.documentsDirectory = DefaultDocumentsDirectory();
    std::vector<platform::CommandOption> table = platform::ShellCommandOptions(&options);
    for (platform::CommandOption& option : app::ServerCommandOptions())
        table.push_back(std::move(option));
    std::string error;
    const platform::CommandLineRead read = platform::ReadCommandLine(argc, argv, table, &error);
    if (read == platform::CommandLineRead::Help) {
        std::printf("%s\nEvery option, the documents directory, its logs and the account file: docs/running.md\n",
                    platform::HelpText(program, table).c_str());
        return 0;
    }
    if (read == platform::CommandLineRead::Refused || !CheckBundle(options.bundleDirectory, &error) ||
        !CheckDocuments(options.documentsDirectory, &error) || !CheckScreenshotFolder(options.screenshotPath, &error)) {
        std::fprintf(stderr, "%s\n%s\n", error.c_str(), platform::UsageLine(program, table).c_str());
        return 2;
    }
    // Before any GL context exists: frames on a software GL must not trim the heap each time.
    D3D9TuneHeapForFrames();
    // The sound backend is chosen in the environment, while this is the process's only thread.
    D3D_Engine::AudioSystem::ChooseBackendBeforeThreads();
    options.windowTitle = WindowTitle(options.title, options.documentsDirectory);
    // The sound device opens beside the window and GL; the scripts' InitAudioSystem takes it.
    options.startBesideWindow = [] { D3D_Engine::AudioSystem::BeginOpeningDefaultDevice(); };
    // Ctrl+C, SIGTERM and SIGHUP end the client in order, as a closed window does.
    platform::CatchEndSignals();
    // However the run goes, the process ends: past these bounds a start that never shows its first
    // frame, or a hang while ending, is reported and cut.
    platform::EndingWatch::EnableStartForProcess(StartBound());
    platform::EndingWatch::EnableForProcess(std::chrono::seconds(60));
    // A native call that runs on past the end request's grace (the scripts' own second, and one
    // more for the frame to return) does not hold the end: it goes on without the frame, with
    // what is safe from another thread, in order.
    platform::EnableEndGrace(
        EndGraceBound(),
        {{"letting a patch install's commit end", [] { HoldPatchCommitsForEnd(std::chrono::seconds(20)); }},
         {"stopping the device services", [] { platform::StopDeviceServiceThreadForEnd(); }},
         {"keeping the script log whole", [] { CLuaManager::HoldLogForEnd(1000); }}});
    RegisterServices();
    // The account the platform login signs in with: the player's own file in the documents
    // directory (never an option: a password on the command line is visible to every user).
    net::LoadStandInAccount(options.documentsDirectory);
    int result = 0;
    {
        platform::AppDelegate delegate(app::GameManagerShell::Accessor, CGuiManager::ShellAccessor);
        result = delegate.Run(options);
    }
    platform::EndingWatch::ProcessStage("closing the game's services");
    app::GameManagerShell::Shutdown();
    D3D_Engine::AudioSystem::CloseUntakenDefaultDevice();
    platform::EndingWatch::ProcessStage("the libraries' exit-time handlers");
    // Ended by a signal, the process says so as a shell expects.
    return platform::ExitStatusAfterSignal(result);
}
