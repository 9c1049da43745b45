#pragma once
// Where the account stand-in's account comes from in a client run: a settings file the player
// writes, "account.cfg" in the documents directory. Lines are "key = value"; blank lines and lines
// starting with '#' are skipped; spaces around keys and values are dropped.
//
//   name = tanker        the account login's name
//   password = secret    its password
//   token = abc123       or: the channel store's login token (used in place of name and password)
//
// The file holds a secret, so it is read only when it is a regular file (not a link) owned by the
// user running the client and closed to everyone else (mode 600 or stricter); otherwise it is
// refused whole, as ssh refuses a key file others can read. Nothing read from it is printed
// except the account name.
#include <string>

struct StandInAccountConfig;

namespace net {

extern const char* const kAccountSettingsFileName;  // "account.cfg"

enum class AccountFileResult {
    Missing,  // no file: no account, nothing to say
    Loaded,   // name, password and token set in `config` (any may be empty)
    Refused,  // unsafe or unreadable file: `message` says why and what to do; of `config` only
              // refusedAccountFile is set (the file and why)
};

// Reads `path` into the account fields of `config` (loginToken, accountName, accountPassword).
AccountFileResult ReadAccountSettingsFile(const std::string& path, StandInAccountConfig* config, std::string* message);

// The client's start: reads DOCUMENTS/account.cfg and gives the stand-in what it holds, printing
// a refusal on standard error. Returns what the read gave.
AccountFileResult LoadStandInAccount(const std::string& documentsDirectory);

}  // namespace net
