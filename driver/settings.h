// The driver's settings: the key tree under
// \Registry\Machine\Software\Vireon\QNVCARD kept in a text file, one
// "[key]" line per key and "Name=dword:XXXXXXXX" lines for its values.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qnvdrv {

class Settings {
public:
    // path "" keeps the settings in memory only, and so does a file that
    // exists but cannot be read as settings (load_error() says why): it is
    // never written over.
    explicit Settings(std::string path);
    // "" when the file was read or is not there yet.
    const std::string& load_error() const { return load_error_; }

    // ${XDG_CONFIG_HOME:-~/.config}/Vireon/QNVCARD.ini
    static std::string default_path();

    // Keys are paths below the driver's key ("Cards\0", "Debug"), compared
    // without regard to case. Each call returns an NT status.
    bool key_exists(const std::string& key) const;
    uint32_t create_key(const std::string& key);
    uint32_t query_dword(const std::string& key, const std::string& name, uint32_t& value) const;
    uint32_t set_dword(const std::string& key, const std::string& name, uint32_t value);

    const std::string& path() const { return path_; }

private:
    struct Key {
        std::string name;
        std::map<std::string, std::pair<std::string, uint32_t>> values;  // by lower-case name
    };
    void load();
    bool save() const;

    std::string path_;
    std::string load_error_;
    mutable std::mutex m_;
    std::map<std::string, Key> keys_;  // by lower-case path
};

}  // namespace qnvdrv
