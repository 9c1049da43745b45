#include "net/AccountSettingsFile.h"

#include "foundation/ClientFiles.h"
#include "net/PlatformBridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace net {

const char* const kAccountSettingsFileName = clientfiles::kAccountFile;

namespace {

// Far more than three lines need; a larger file is not one the player wrote for this.
constexpr off_t kMaxAccountFileSize = 64 * 1024;

// Cuts both ends only, so spaces inside a password stay; dropping '\r' lets files with Windows
// line ends work. Text of nothing but blanks gives an empty string.
std::string TrimAccountText(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Keeps the nine permission bits, so a regular file's 0100640 reads "640".
std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

// Opens `path` for reading when it is safe to take a secret from: a regular file, not a link,
// owned by this user, with no permission for group or others. Returns the descriptor or -1, with
// `fault` saying why the file is refused.
int OpenPrivateFile(const std::string& path, AccountFileResult* result, std::string* message, std::string* fault,
                    off_t* size) {
    // O_NOFOLLOW makes a link as the last path component fail with ELOOP, O_NONBLOCK keeps a FIFO
    // of that name from hanging the open, and O_CLOEXEC keeps the descriptor out of programs the
    // process starts.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Absence is no fault: `message` and `fault` stay empty, so the caller prints nothing.
        if (errno == ENOENT) {
            *result = AccountFileResult::Missing;
            return -1;
        }
        *result = AccountFileResult::Refused;
        *fault = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        *message =
            path + ": " + *fault + "; the account is not used (the file must be a regular file of yours, mode 600)";
        return -1;
    }
    struct stat info;
    std::string advice;
    // Asks about the open descriptor, not the path, so a file swapped in under the name afterwards
    // cannot pass for the one checked. The first fault found is the one reported. The mask 077
    // picks the group and other bits: mode 640 leaves 040 and is refused, 600 leaves 0.
    if (fstat(fd, &info) != 0)
        *fault = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        *fault = "not a regular file";
    else if (info.st_uid != geteuid())
        *fault = "owned by another user (uid " + std::to_string(info.st_uid) + ")";
    else if ((info.st_mode & 077) != 0) {
        *fault = "open to other users (mode " + OctalMode(info.st_mode) + ")";
        // Only this fault gets a command to run, as a change of mode cures it.
        advice = "; run: chmod 600 " + path;
    } else if (info.st_size > kMaxAccountFileSize)
        *fault = "too large for an account file";
    // An empty `fault` is the sign of a pass, so the caller must hand it in empty.
    if (!fault->empty()) {
        close(fd);
        *result = AccountFileResult::Refused;
        *message = path + ": " + *fault + advice + "; the account is not used";
        return -1;
    }
    *size = info.st_size;
    return fd;
}

}  // namespace

AccountFileResult ReadAccountSettingsFile(const std::string& path, StandInAccountConfig* config, std::string* message) {
    message->clear();
    AccountFileResult result = AccountFileResult::Loaded;
    off_t size = 0;
    std::string fault;
    const int fd = OpenPrivateFile(path, &result, message, &fault, &size);
    if (fd < 0) {
        if (result == AccountFileResult::Refused)
            config->refusedAccountFile = path + " (" + fault + ")";
        return result;
    }
    std::string text;
    // One byte more than the checked size, so growth shows: a file of 100 bytes gets room for 101,
    // and filling it means the file grew. It also gives an empty file a buffer to read into.
    text.resize(static_cast<size_t>(size) + 1);
    size_t have = 0;
    for (;;) {
        const ssize_t n = read(fd, &text[have], text.size() - have);
        // A signal interrupted the read before it gave anything; `have` is unchanged, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept before close, which may set errno itself.
            const int error = errno;
            close(fd);
            *message = path + ": " + std::strerror(error) + "; the account is not used";
            config->refusedAccountFile = path + " (" + std::strerror(error) + ")";
            return AccountFileResult::Refused;
        }
        have += static_cast<size_t>(n);
        if (n == 0 || have == text.size())
            break;
    }
    close(fd);
    if (have > static_cast<size_t>(size)) {  // grew while read: not the file that was checked
        *message = path + ": changed while read; the account is not used";
        config->refusedAccountFile = path + " (changed while read)";
        return AccountFileResult::Refused;
    }
    // Drops the spare byte, and more if the file shrank since it was checked.
    text.resize(have);

    std::string token, name, password;
    std::string warnings;
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        // A last line without a newline ends at the text's end; `start` then lands one past it and
        // the loop stops.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = TrimAccountText(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        // Values are never echoed: a malformed line may be a password.
        const size_t equals = line.find('=');
        // Only the first '=' splits, so "password = a=b" gives the value "a=b". A line without one
        // has an empty key and ends in the warning, which names the line's number alone. A key
        // given twice keeps its last value.
        const std::string key = equals == std::string::npos ? std::string() : TrimAccountText(line.substr(0, equals));
        const std::string value =
            equals == std::string::npos ? std::string() : TrimAccountText(line.substr(equals + 1));
        if (key == "token")
            token = value;
        else if (key == "name")
            name = value;
        else if (key == "password")
            password = value;
        else
            warnings += (warnings.empty() ? "" : "\n") + path + ": line " + std::to_string(lineNumber) +
                        " skipped (expected name, password or token = value)";
    }
    // Keys the file lacks are set empty, replacing what `config` held before.
    config->loginToken = token;
    config->accountName = name;
    config->accountPassword = password;
    config->refusedAccountFile.clear();
    *message = warnings;
    return AccountFileResult::Loaded;
}

AccountFileResult LoadStandInAccount(const std::string& documentsDirectory) {
    const std::string path = documentsDirectory + "/" + kAccountSettingsFileName;
    // Starts from the settings in force, so that those the file does not cover survive being set
    // back below.
    StandInAccountConfig config = GetStandInAccountConfig();
    std::string message;
    const AccountFileResult result = ReadAccountSettingsFile(path, &config, &message);
    if (!message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());
    // A refused file is noted too: the stand-in's login says the account was not used.
    if (result != AccountFileResult::Missing)
        SetStandInAccountConfig(config);
    return result;
}

}  // namespace net
