#pragma once
// Where the persistent settings live. The desktop program stores them with
// QSettings; tests use MemorySettingsStore. Integers are 32-bit values,
// strings are UTF-8 text. A missing integer reads as 0, a missing string as "".

#include <cstdint>
#include <map>
#include <string>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::int32_t ReadInt(const std::string& section, const std::string& name) = 0;
    virtual std::string ReadString(const std::string& section, const std::string& name) = 0;
    virtual void WriteInt(const std::string& section, const std::string& name, std::int32_t value) = 0;
    virtual void WriteString(const std::string& section, const std::string& name, const std::string& value) = 0;
};

class MemorySettingsStore : public SettingsStore {
public:
    std::int32_t ReadInt(const std::string& section, const std::string& name) override {
        auto it = ints.find(section + "/" + name);
        return it == ints.end() ? 0 : it->second;
    }
    std::string ReadString(const std::string& section, const std::string& name) override {
        auto it = strings.find(section + "/" + name);
        return it == strings.end() ? std::string() : it->second;
    }
    void WriteInt(const std::string& section, const std::string& name, std::int32_t value) override {
        ints[section + "/" + name] = value;
    }
    void WriteString(const std::string& section, const std::string& name, const std::string& value) override {
        strings[section + "/" + name] = value;
    }

    std::map<std::string, std::int32_t> ints;
    std::map<std::string, std::string> strings;
};
