// A broker's password from a file or the environment, for URLs that name the user alone.
#include "server/mqtt/mqttpassword.h"

#include <cstdlib>

#include "platform/files.h"

namespace {

// The same 64 KiB the TooLarge message names.
constexpr std::size_t kMaxPasswordFileBytes = 64 * 1024;

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    std::string content;
    switch (plat::ReadWholeFile(path, content, kMaxPasswordFileBytes)) {
    case plat::ReadStatus::Read:
        break;
    case plat::ReadStatus::Missing:
        error = "the password file " + path + " is not there";
        return false;
    case plat::ReadStatus::NotRegular:
        error = "the password file " + path + " is not a regular file";
        return false;
    case plat::ReadStatus::TooLarge:
        error = "the password file " + path + " is larger than 64 KiB";
        return false;
    case plat::ReadStatus::Failed:
        error = "the password file " + path + " cannot be read";
        return false;
    }
    // Only the first line is kept, and without a newline find gives npos, so the whole content is
    // taken. A CRLF ending is trimmed as well: "secret\r\nrest" gives "secret".
    password = content.substr(0, content.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        error = "the first line of the password file " + path + " is empty";
        return false;
    }
    return true;
}

}  // namespace

bool FillMqttPasswords(const std::vector<std::pair<std::string, MqttAddress*>>& brokers,
                       const std::string& passwordFile, std::vector<std::string>& warnings, std::string& error) {
    // Set when some broker names a user without a password. Only such brokers take a password from
    // the file or the environment.
    bool wanted = false;
    for (const auto& [option, broker] : brokers) {
        if (broker->passwordInUrl)
            warnings.push_back("the password in the URL of " + option + " shows in process lists; " +
                               "--mqtt-password-file FILE or " + kMqttPasswordVariable + " keeps it out");
        wanted = wanted || (!broker->user.empty() && !broker->passwordInUrl);
    }
    std::string password;
    if (!passwordFile.empty()) {
        // A password file that no broker can take is refused instead of ignored.
        if (!wanted) {
            error = "--mqtt-password-file is for a URL that names a user without a password "
                    "(mqtt://USER@host), and none does";
            return false;
        }
        if (!ReadPasswordFile(passwordFile, password, error)) return false;
        // Checked once the file has been read. Loose permissions give a warning only, and the
        // password is still used.
        if (plat::ReadableByOthers(passwordFile))
            warnings.push_back("the password file " + passwordFile +
                               " can be read by others than its owner (chmod 600 keeps it private)");
    } else if (const char* value = std::getenv(kMqttPasswordVariable)) {
        password = value;
    }
    // No password at all (no file, variable unset or empty) is not an error: brokers whose URL
    // names a user alone are left without one.
    if (password.empty()) return true;
    for (const auto& [option, broker] : brokers)
        if (!broker->user.empty() && !broker->passwordInUrl) broker->password = password;
    return true;
}
